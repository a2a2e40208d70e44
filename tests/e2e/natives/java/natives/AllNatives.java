package natives;

import com.belmoca.lum.util.PlatformUtil;
import com.belmoca.sys.LumLib;
import java.io.File;
import java.net.InetAddress;
import javax.sova.sys.Clock;
import javax.sova.util.SUuid;

// Calls every native but setTime0 and prints what came back as key=value lines. Run in
// the device directory; the environment names are the test's.
public class AllNatives {
  static void put(String key, Object value) {
    System.out.println(key + "=" + value);
  }

  static String quoted(String s) {
    return s == null ? "null" : "\"" + s + "\"";
  }

  static void address(String key, InetAddress a) {
    put(key + ".class", a == null ? "null" : a.getClass().getName());
    put(key, a == null ? "null" : a.getHostAddress());
  }

  public static void main(String[] args) throws Exception {
    // The first clock read of the process starts the tick count.
    long ticksFirst = PlatformUtil.ticks0();
    Thread.sleep(20);
    put("ticks.first", ticksFirst);
    put("ticks.afterSleep", PlatformUtil.ticks0());

    long nanosBefore = Clock.nanoTicks0();
    Thread.sleep(5);
    put("nanos.before", nanosBefore);
    put("nanos.afterSleep", Clock.nanoTicks0());

    SUuid a = new SUuid();
    SUuid b = new SUuid();
    put("uuid.a", Long.toHexString(a.getMostSignificantBits()) + "/" + Long.toHexString(a.getLeastSignificantBits()));
    put("uuid.b", Long.toHexString(b.getMostSignificantBits()) + "/" + Long.toHexString(b.getLeastSignificantBits()));

    put("lock.new", PlatformUtil.lockFile0("new.lock"));
    put("lock.newExists", new File("new.lock").isFile());
    // The probe keeps no lock, so a second one succeeds as well.
    put("lock.again", PlatformUtil.lockFile0("new.lock"));
    put("unlock.existing", PlatformUtil.unlockFile0("new.lock", 5));
    put("unlock.missing", PlatformUtil.unlockFile0("missing.lock", 5));
    put("lock.null", PlatformUtil.lockFile0(null));
    put("unlock.null", PlatformUtil.unlockFile0(null, 5));

    try {
      put("hostid", quoted(PlatformUtil.getHostId0()));
    } catch (RuntimeException e) {
      put("hostid.exception", e.getClass().getName());
      put("hostid.message", e.getMessage());
    }
    put("model", quoted(LumLib.getHostModel0()));

    put("env.set", quoted(LumLib.getenv0("LUM_E2E_SET")));
    put("env.empty", quoted(LumLib.getenv0("LUM_E2E_EMPTY")));
    put("env.unset", quoted(LumLib.getenv0("LUM_E2E_UNSET")));
    put("env.null", quoted(LumLib.getenv0(null)));

    address("localhost4", LumLib.getLocalHost0());
    address("localhost6", LumLib.getLocalHost60());

    put("trace", LumLib.traceEvent0(42));

    put("dump", LumLib.dumpThreads0());
    // The VM prints the dump from its own threads once the signal reaches them.
    Thread.sleep(1500);
    put("done", true);
  }
}
