package natives;

import com.belmoca.lum.util.PlatformUtil;
import com.belmoca.sys.LumLib;
import java.util.HashSet;
import java.util.Set;
import java.util.UUID;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicInteger;
import javax.sova.sys.Clock;
import javax.sova.util.SUuid;

// Many threads calling natives at once, the first SUuid of the process among them.
public class Stress {
  static final int THREADS = 16;
  // Grows with LUM_STRESS_SCALE (scripts/stress.sh).
  static final int CALLS = 10000 * scale();

  static int scale() {
    try {
      return Math.max(1, Integer.parseInt(System.getenv().getOrDefault("LUM_STRESS_SCALE", "1")));
    } catch (NumberFormatException e) {
      return 1;
    }
  }

  public static void main(String[] args) throws Exception {
    final long[][] most = new long[THREADS][CALLS];
    final long[][] least = new long[THREADS][CALLS];
    final AtomicInteger ticksBackwards = new AtomicInteger();
    final AtomicInteger nanosBad = new AtomicInteger();
    final AtomicInteger envBad = new AtomicInteger();
    final AtomicInteger failed = new AtomicInteger();
    final String expectedEnv = System.getenv("LUM_E2E_SET");
    final CyclicBarrier start = new CyclicBarrier(THREADS);
    Thread[] threads = new Thread[THREADS];
    for (int t = 0; t < THREADS; t++) {
      final int k = t;
      threads[t] = new Thread(() -> {
        try {
          start.await();
          long lastTicks = Long.MIN_VALUE;
          long lastNanos = Long.MIN_VALUE;
          for (int i = 0; i < CALLS; i++) {
            long ticks = PlatformUtil.ticks0();
            if (ticks < lastTicks) ticksBackwards.incrementAndGet();
            lastTicks = ticks;
            long nanos = Clock.nanoTicks0();
            if (nanos < lastNanos || nanos % 1000 != 0) nanosBad.incrementAndGet();
            lastNanos = nanos;
            SUuid u = new SUuid();
            most[k][i] = u.getMostSignificantBits();
            least[k][i] = u.getLeastSignificantBits();
            if (i % 10 == 0 && !expectedEnv.equals(LumLib.getenv0("LUM_E2E_SET"))) envBad.incrementAndGet();
          }
        } catch (Throwable e) {
          e.printStackTrace();
          failed.incrementAndGet();
        }
      });
      threads[t].start();
    }
    for (Thread t : threads) t.join();

    Set<UUID> seen = new HashSet<>();
    int badBits = 0;
    for (int t = 0; t < THREADS; t++) {
      for (int i = 0; i < CALLS; i++) {
        seen.add(new UUID(most[t][i], least[t][i]));
        if ((most[t][i] >>> 60) != 1 || ((least[t][i] >>> 14) & 3) != 2) badBits++;
      }
    }
    System.out.println("uuids=" + (long) THREADS * CALLS);
    System.out.println("distinct=" + seen.size());
    System.out.println("badBits=" + badBits);
    System.out.println("ticksBackwards=" + ticksBackwards.get());
    System.out.println("nanosBad=" + nanosBad.get());
    System.out.println("envBad=" + envBad.get());
    System.out.println("failedThreads=" + failed.get());
  }
}
