// The UTF-8 codec: known answers for well-formed and ill-formed bytes, and every
// character of Unicode through both directions against the C library's converter.

#include <iconv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/Utf8.h"

namespace {

using Units = std::vector<std::uint16_t>;

// Output buffers of exactly the capacity the codec promises: AddressSanitizer sees a
// write past it.
Units decode(const std::string& bytes) {
  // The buffer starts at full capacity and shrinks to the count decode returns, so a comparison
  // sees only the units reported as written.
  Units out(lum::utf8::decodedCapacity(bytes.size()));
  out.resize(lum::utf8::decode(bytes.data(), bytes.size(), out.data()));
  return out;
}

std::string encode(const Units& units) {
  std::string out(lum::utf8::encodedCapacity(units.size()), '\0');
  out.resize(lum::utf8::encode(units.data(), units.size(), out.data()));
  return out;
}

// Gives {0x41, 0xD83D} as "0041 D83D", so a failed comparison prints the units themselves; an
// empty text gives an empty string.
std::string hex(const Units& units) {
  std::string out;
  char unit[8];
  for (std::uint16_t u : units) {
    std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ", u);
    out += unit;
  }
  return out;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char byte[8];
  // The bytes must be taken as unsigned: where char is signed, 0xC2 would reach %02X as a negative
  // int and print as FFFFFFC2, cut short by the buffer.
  for (unsigned char b : bytes) {
    std::snprintf(byte, sizeof byte, "%s%02X", out.empty() ? "" : " ", b);
    out += byte;
  }
  return out;
}

// U+FFFD, the unit expected for each ill-formed piece; in UTF-8 it is EF BF BD.
constexpr std::uint16_t R = 0xFFFD;

// A sequence cut short after a valid start gives one R for all its bytes: F0 9F 98 gives one. A
// byte that cannot continue what precedes it is judged anew: after E0 only A0 to BF may follow, so
// E0 80 80 gives three.
TEST(Utf8, DecodesEachFormAndReplacesEachMaximalSubpart) {
  struct Case {
    const char* name;
    std::string bytes;
    Units units;
  };
  // Texts holding a NUL pass their length, as the literal alone would end at it. Literals are
  // split where a hex digit follows an escape, since "\x80b" would be read as one escape.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"ASCII", "Az~", {0x41, 0x7A, 0x7E}},
      {"NUL is a character", std::string("a\0b", 3), {0x61, 0x00, 0x62}},
      {"2-byte bounds", "\xC2\x80\xDF\xBF", {0x80, 0x7FF}},
      {"3-byte bounds", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", {0x800, 0xD7FF, 0xE000, 0xFFFF}},
      {"4-byte bounds", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}},
      {"emoji between letters", "a\xF0\x9F\x98\x80" "b", {0x61, 0xD83D, 0xDE00, 0x62}},
      {"replacement character itself", "\xEF\xBF\xBD", {R}},
      {"3-byte cut before a letter", "x\xE2\x82y", {0x78, R, 0x79}},
      {"3-byte cut at the end", "a\xE2\x82", {0x61, R}},
      {"4-byte cut after three", "\xF0\x9F\x98", {R}},
      {"4-byte cut by a new lead", "\xF0\x9F\xE2\x82\xAC", {R, 0x20AC}},
      {"2-byte cut by NUL", std::string("\xC3\0t", 3), {R, 0x00, 0x74}},
      {"overlong NUL", "\xC0\x80", {R, R}},
      {"overlong 2-byte", "\xC1\xBF", {R, R}},
      {"overlong 3-byte", "\xE0\x80\x80\xE0\x9F\xBF", {R, R, R, R, R, R}},
      {"overlong 4-byte", "\xF0\x80\x80\x80\xF0\x8F\xBF\xBF", {R, R, R, R, R, R, R, R}},
      {"lone continuation bytes", "\x80" "a\xBF\x80", {R, 0x61, R, R}},
      {"encoded surrogates", "\xED\xA0\x80\xED\xBF\xBF", {R, R, R, R, R, R}},
      {"modified UTF-8 pair", "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"lead bytes above F4", "\xF5\x80\x80\x80\xF8\x88\x80\x80\x80\xFE\xFF",
       {R, R, R, R, R, R, R, R, R, R, R}},
      {"Unicode's own example of maximal subparts", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       {0x61, R, R, R, 0x62, R, 0x63, R, R, 0x64}},
      {"binary model word", "\xFF\xFEM\xC0\x80\xED\xA0\x80\xE2\x82\xAC\xF0\x9F\x98\x80\x01",
       {R, R, 0x4D, R, R, R, R, R, 0x20AC, 0xD83D, 0xDE00, 0x01}},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(decode(c.bytes)), hex(c.units)) << c.name;
}

// D83D DE00 is one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes. A high
// surrogate followed by another high one is replaced alone, and the second can still pair with
// what comes next.
TEST(Utf8, EncodesPairsAsOneCharacterAndUnpairedSurrogatesAsReplacement) {
  struct Case {
    const char* name;
    Units units;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"ASCII and NUL", {0x41, 0x00, 0x7F}, std::string("A\0\x7F", 3)},
      {"2- and 3-byte bounds", {0x80, 0x7FF, 0x800, 0xFFFF}, "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"emoji", {0x78, 0xD83D, 0xDE00, 0x2E}, "x\xF0\x9F\x98\x80."},
      {"pair bounds", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"lone high", {0x61, 0xD800, 0x62}, "a\xEF\xBF\xBD" "b"},
      {"lone low", {0xDC00}, "\xEF\xBF\xBD"},
      {"high at the end", {0x61, 0xD83D}, "a\xEF\xBF\xBD"},
      {"low before high", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high, then a pair", {0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"three bytes a unit at most", {0xFFFF, 0xDC00, 0x800}, "\xEF\xBF\xBF\xEF\xBF\xBD\xE0\xA0\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(encode(c.units)), hex(c.bytes)) << c.name;
}

// Every scalar value, as one text: our bytes are the C library's, and they decode back.
// The library converts from UCS-4, which it has built in on every target.
TEST(Utf8, EveryCharacterBothWaysAgreesWithIconv) {
  Units units;
  std::string ucs4;
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values; the encoder would replace them, and the text would not
    // decode back to the same units.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // Highest byte first, to match the UCS-4BE given to iconv_open: U+1F600 becomes 00 01 F6 00.
    for (int shift = 24; shift >= 0; shift -= 8) ucs4 += static_cast<char>((cp >> shift) & 0xFF);
    if (cp < 0x10000) {
      units.push_back(static_cast<std::uint16_t>(cp));
    } else {
      // Less 0x10000, twenty bits remain, ten for each surrogate: U+10FFFF leaves 0xFFFFF and
      // gives DBFF DFFF.
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  const std::string ours = encode(units);

  iconv_t converter = iconv_open("UTF-8", "UCS-4BE");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  // Four bytes for each character are enough, as UTF-8 needs no more than that for one.
  std::string theirs(ucs4.size(), '\0');
  char* in = ucs4.data();
  size_t inLeft = ucs4.size();
  char* out = theirs.data();
  size_t outLeft = theirs.size();
  // iconv moves both pointers and lowers both counts as it goes, so outLeft ends as the unused
  // tail that is cut off below.
  size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  ASSERT_NE(converted, static_cast<size_t>(-1));
  ASSERT_EQ(inLeft, 0u);
  theirs.resize(theirs.size() - outLeft);

  // Equal sizes must be settled first: std::mismatch below reads as many bytes of theirs as ours
  // has.
  ASSERT_EQ(ours.size(), theirs.size());
  // Compared as a bool, so that a failure reports one offset and not two texts of over four
  // million bytes.
  EXPECT_TRUE(ours == theirs) << "first difference at byte "
                              << std::mismatch(ours.begin(), ours.end(), theirs.begin()).first - ours.begin();
  EXPECT_TRUE(decode(ours) == units);
}

}  // namespace
