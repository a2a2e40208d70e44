package natives;

import java.io.BufferedReader;
import java.io.FileReader;
import javax.sova.sys.Clock;

// Calls setTime0 only when this process cannot set the clock: CAP_SYS_TIME must be
// absent from its effective, permitted and bounding sets, or nothing is called.
public class SetTime {
  static final long CAP_SYS_TIME = 1L << 25;

  static long capabilities(String field) throws Exception {
    try (BufferedReader in = new BufferedReader(new FileReader("/proc/self/status"))) {
      for (String line; (line = in.readLine()) != null;) {
        if (line.startsWith(field + ":")) return Long.parseLong(line.substring(field.length() + 1).trim(), 16);
      }
    }
    throw new IllegalStateException("no " + field + " in /proc/self/status");
  }

  // Wall clock minus the monotonic clock: it moves only when the wall clock is set.
  static long wallOffsetMillis() {
    return System.currentTimeMillis() - System.nanoTime() / 1000000;
  }

  public static void main(String[] args) throws Exception {
    long held = capabilities("CapEff") | capabilities("CapPrm") | capabilities("CapBnd");
    boolean absent = (held & CAP_SYS_TIME) == 0;
    System.out.println("sysTime=" + (absent ? "absent" : "present"));
    if (!absent) System.exit(3);
    long before = wallOffsetMillis();
    int status = Clock.setTime0(System.currentTimeMillis());
    long after = wallOffsetMillis();
    System.out.println("setTime=" + status);
    System.out.println("offsetShiftMs=" + (after - before));
  }
}
