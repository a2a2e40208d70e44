// Reading a directory for the class-path walk, for POSIX systems.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1  // struct dirent64
#endif

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "util/DirectoryOpen.h"
#include "util/DirectoryReader.h"
#include "util/Port.h"

namespace lum {

namespace {

#if LUM_HAVE_GETDENTS64
// The records' own buffer size in glibc's readdir: most directories in one batch.
const size_t kRecordsSize = 32768;
#endif

template <typename Record>
EntryKind kindOf(const Record* record, EntryTypes types) {
  if (types == EntryTypes::kExamined) return EntryKind::kUnknown;
#if LUM_HAVE_DIRENT_TYPE
  switch (record->d_type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_REG:
      return EntryKind::kRegular;
    case DT_LNK:
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
#else
  // No type in the record: every entry is examined.
  (void)record;
  return EntryKind::kUnknown;
#endif
}

uint64_t prefixOf(const char* name, size_t length) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) key = key << 8 | (i < length ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// Byte order, as strcmp gives it: by the prefixes, which mostly differ, and by the rest
// of the names only where they do not. Equal prefixes where a name is shorter than 8
// bytes mean equal names: the other must have its terminator at the same place.
struct NameStack::ByteOrder {
  explicit ByteOrder(const char* text) : text_(text) {}
  bool operator()(const Entry& a, const Entry& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.length >= 8 && b.length >= 8 && std::strcmp(text_ + a.offset + 8, text_ + b.offset + 8) < 0;
  }
  const char* text_;
};

void NameStack::truncate(size_t from) {
  if (from >= entries_.size()) return;
  // erase rather than resize: only shrinking, and no growth code to instantiate (the
  // std:: instantiations over char alone would be exported with the library).
  text_.erase(text_.begin() + static_cast<std::ptrdiff_t>(entries_[from].offset), text_.end());
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end());
}

DirectoryReader::~DirectoryReader() { close(); }

void DirectoryReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stream_.close();
}

bool DirectoryReader::open(const char* path) {
  close();
  struct stat status;
#if LUM_HAVE_FDOPENDIR
  // A descriptor alone, made a stream only where the records cannot be read from it.
  fd_ = file::openDirectory(path, &status);
  if (fd_ < 0) return false;
#else
  if (!stream_.open(path, &status)) {
    if (errno == ENOMEM) throw std::bad_alloc();
    return false;
  }
#endif
  device_ = status.st_dev;
  inode_ = status.st_ino;
  return true;
}

void DirectoryReader::add(NameStack& names, const char* name, EntryKind kind) {
  if (isDotOrDotDot(name)) return;
  // Grow the records first, so that a failed growth leaves both vectors as they were;
  // by doubling, as push_back would (a reserve of one more each time is quadratic).
  if (names.entries_.size() == names.entries_.capacity())
    names.entries_.reserve(std::max<size_t>(64, 2 * names.entries_.capacity()));
  const size_t length = std::strlen(name);
  NameStack::Entry entry;
  entry.prefix = prefixOf(name, length);
  entry.offset = names.text_.size();
  entry.length = static_cast<uint32_t>(length);
  entry.kind = kind;
  names.text_.insert(names.text_.end(), name, name + length + 1);
  names.entries_.push_back(entry);
}

void DirectoryReader::readInto(NameStack& names, EntryTypes types) {
  const size_t first = names.entries_.size();
  bool read = false;
#if LUM_HAVE_GETDENTS64
  // The records straight from the kernel: readdir would cost an fstat of its own per
  // directory, and a system call here is dear. Only where the types are reported: the
  // portable stream below is what a system without them runs, and tests run it here.
  if (fd_ >= 0 && types == EntryTypes::kReported) {
    if (!names.records_.get()) names.records_.allocate(kRecordsSize);
    for (;;) {
      ssize_t got = getdents64(fd_, names.records_.get(), kRecordsSize);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const struct dirent64* record = reinterpret_cast<const struct dirent64*>(names.records_.get() + at);
        add(names, record->d_name, kindOf(record, types));
        at += record->d_reclen;
      }
    }
    read = true;
  }
#endif
#if LUM_HAVE_FDOPENDIR
  if (!read && fd_ >= 0) {
    if (stream_.adopt(fd_)) {
      fd_ = -1;
    } else if (errno == ENOMEM) {
      // Reading nothing instead would drop the directory's archives without a word.
      throw std::bad_alloc();
    }
  }
#endif
  if (!read && stream_.get()) {
    while (const struct dirent* record = readdir(stream_.get())) add(names, record->d_name, kindOf(record, types));
  }
  close();
  std::sort(names.entries_.begin() + static_cast<std::ptrdiff_t>(first), names.entries_.end(),
            NameStack::ByteOrder(names.text_.empty() ? NULL : &names.text_[0]));
}

}  // namespace lum
