package natives;

import com.belmoca.lum.util.PlatformUtil;
import com.belmoca.sys.LumLib;
import java.io.File;

// Texts that modified UTF-8 gets wrong, through the path and environment natives; the
// results as key=value lines, strings as UTF-16 code units in hex. Run in the device
// directory; the environment names are the test's.
public class Texts {
  static void put(String key, Object value) {
    System.out.println(key + "=" + value);
  }

  static String units(String s) {
    if (s == null) return "null";
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < s.length(); i++) {
      if (i > 0) out.append(' ');
      out.append(String.format("%04X", (int) s.charAt(i)));
    }
    return out.toString();
  }

  public static void main(String[] args) {
    String emoji = "x\uD83D\uDE00.lock";
    put("lock.emoji", PlatformUtil.lockFile0(emoji));
    put("lock.emojiIsJavasFile", new File(emoji).isFile());
    put("unlock.emoji", PlatformUtil.unlockFile0(emoji, 5));
    // Longer than the natives keep on the stack: the same file by a longer way.
    StringBuilder longWay = new StringBuilder();
    for (int i = 0; i < 200; i++) longWay.append("./");
    put("unlock.emojiLongWay", PlatformUtil.unlockFile0(longWay + emoji, 5));
    put("lock.nul", PlatformUtil.lockFile0("a\u0000b.lock"));
    put("unlock.nul", PlatformUtil.unlockFile0("new\u0000.lock", 5));
    put("lock.loneHigh", PlatformUtil.lockFile0("h\uD800.lock"));
    put("lock.loneLow", PlatformUtil.lockFile0("l\uDC00.lock"));

    put("env.emojiName", units(LumLib.getenv0("LUM_E2E_\uD83D\uDE00")));
    put("env.emojiValue", units(LumLib.getenv0("LUM_E2E_EMOJI")));
    put("env.broken", units(LumLib.getenv0("LUM_E2E_BROKEN")));
    put("env.loneSurrogate", units(LumLib.getenv0("LUM_E2E_\uDC00")));
    put("env.nul", units(LumLib.getenv0("LUM_E2E_SET\u0000")));
    put("env.equals", units(LumLib.getenv0("LUM_E2E_EQ=B")));
    StringBuilder emojis = new StringBuilder();
    for (int i = 0; i < 5000; i++) emojis.append("\uD83D\uDE00");
    String longValue = LumLib.getenv0("LUM_E2E_LONG");
    put("env.longIntact", emojis.toString().equals(longValue));
    put("done", true);
  }
}
