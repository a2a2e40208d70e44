package demo;

import com.belmoca.lum.util.PlatformUtil;
import com.belmoca.sys.LumLib;
import javax.sova.sys.Clock;
import javax.sova.util.SUuid;

// The demo program: shows what the launcher handed to Java and what the platform's
// natives answer on this device.
public class Hello {
  public static void main(String[] args) throws Exception {
    System.out.println("Hello from Java " + System.getProperty("java.version") + " launched by liblum");
    System.out.println("arguments (" + args.length + "):");
    for (int i = 0; i < args.length; i++) System.out.println("  [" + i + "] " + args[i]);

    System.out.println("properties set by the launcher:");
    String[] names = {"sova.home", "java.class.path", "java.library.path", "kelvane.platform.provider",
        "kelvane.ui.env.forceNull", "platform.maxHeap", "platform.maxMetaSpace", "platform.maxCodeCache",
        "demo.flag", "cmdline::demo.flag", "kelvane.demo.user"};
    for (String n : names) System.out.println("  " + n + " = " + System.getProperty(n));
    System.out.println("  max heap: " + Runtime.getRuntime().maxMemory() / (1024 * 1024) + " MB");

    System.out.println("the platform's natives:");
    long tick = PlatformUtil.ticks0();
    Thread.sleep(25);
    System.out.println("  ticks0: " + tick + " ms, 25 ms later " + PlatformUtil.ticks0() + " ms");
    System.out.println("  nanoTicks0: " + Clock.nanoTicks0() + " ns");
    for (int i = 0; i < 3; i++) {
      SUuid u = new SUuid();
      System.out.println("  SUuid: " + text(u));
    }
    try {
      System.out.println("  host id: " + PlatformUtil.getHostId0());
    } catch (RuntimeException e) {
      System.out.println("  host id: " + e);
    }
    System.out.println("  model: " + LumLib.getHostModel0());
    System.out.println("  local IPv4: " + LumLib.getLocalHost0());
    System.out.println("  local IPv6: " + LumLib.getLocalHost60());
    System.out.println("  getenv0(\"HOME\"): " + LumLib.getenv0("HOME"));
    String lock = System.getProperty("java.io.tmpdir") + "/lum-demo.lock";
    System.out.println("  lockFile0(" + lock + "): " + PlatformUtil.lockFile0(lock));

    int status = args.length > 0 && args[0].equals("fail") ? 4 : 0;
    System.out.println("exiting with status " + status);
    System.exit(status);
  }

  // RFC 4122 text of the two halves: mostSig holds time_hi_and_version, time_mid and
  // time_low from the top down; leastSig the node octets 5 to 0, then the clock sequence.
  static String text(SUuid u) {
    long most = u.getMostSignificantBits();
    long least = u.getLeastSignificantBits();
    StringBuilder node = new StringBuilder();
    for (int octet = 0; octet < 6; octet++) node.append(String.format("%02x", (least >>> (16 + 8 * octet)) & 0xff));
    return String.format("%08x-%04x-%04x-%04x-%s", most & 0xffffffffL, (most >>> 32) & 0xffff, most >>> 48,
        least & 0xffff, node);
  }
}
