package bench;

import com.belmoca.lum.util.PlatformUtil;
import com.belmoca.sys.LumLib;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.UUID;
import javax.sova.sys.Clock;
import javax.sova.util.SUuid;

/**
 * The platform's natives against the JDK's own counterparts, in one VM launched by lumhost.
 * Every operation runs in batches of about 10 ms; after a warm-up that lets the compilers
 * settle, the operations take turns batch by batch for a number of rounds, and each
 * figure is the median nanoseconds per call over the rounds.
 */
public final class Natives {
  private Natives() {}

  /** n calls of the operation; the result only keeps the calls from being optimised away. */
  private interface Op {
    long run(int n);
  }

  private static final class Measured {
    final String name;
    final Op op;
    int batch = 1000;
    final List<Double> nsPerCall = new ArrayList<>();

    Measured(String name, Op op) {
      this.name = name;
      this.op = op;
    }

    double median() {
      double[] v = nsPerCall.stream().mapToDouble(Double::doubleValue).toArray();
      Arrays.sort(v);
      int n = v.length;
      return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
  }

  private static final long BATCH_NS = 10_000_000L;
  private static final int WARMUP_ROUNDS = 30;
  private static final int ROUNDS = 31;
  static volatile long sink;

  private static double timeBatch(Measured m) {
    long t0 = System.nanoTime();
    sink += m.op.run(m.batch);
    long t1 = System.nanoTime();
    return (double) (t1 - t0) / m.batch;
  }

  public static void main(String[] args) {
    final String envName = "HOME";
    Measured[] ops = {
      new Measured("System.nanoTime", n -> {
        long s = 0;
        for (int i = 0; i < n; i++) s += System.nanoTime();
        return s;
      }),
      new Measured("PlatformUtil.ticks0", n -> {
        long s = 0;
        for (int i = 0; i < n; i++) s += PlatformUtil.ticks0();
        return s;
      }),
      new Measured("Clock.nanoTicks0", n -> {
        long s = 0;
        for (int i = 0; i < n; i++) s += Clock.nanoTicks0();
        return s;
      }),
      new Measured("new SUuid()", n -> {
        long s = 0;
        for (int i = 0; i < n; i++) s ^= new SUuid().getLeastSignificantBits();
        return s;
      }),
      new Measured("UUID.randomUUID()", n -> {
        long s = 0;
        for (int i = 0; i < n; i++) s ^= UUID.randomUUID().getLeastSignificantBits();
        return s;
      }),
      new Measured("LumLib.getenv0(HOME)", n -> {
        long s = 0;
        for (int i = 0; i < n; i++) s += LumLib.getenv0(envName).length();
        return s;
      }),
      new Measured("System.getenv(HOME)", n -> {
        long s = 0;
        for (int i = 0; i < n; i++) s += System.getenv(envName).length();
        return s;
      }),
    };
    if (LumLib.getenv0(envName) == null) throw new IllegalStateException(envName + " is not set");

    // Warm-up, sizing each batch to about BATCH_NS on the way.
    for (int round = 0; round < WARMUP_ROUNDS; round++) {
      for (Measured m : ops) {
        double ns = timeBatch(m);
        m.batch = (int) Math.max(1000, Math.min(50_000_000, BATCH_NS / Math.max(ns, 0.1)));
      }
    }
    for (int round = 0; round < ROUNDS; round++) {
      for (Measured m : ops) m.nsPerCall.add(timeBatch(m));
    }

    System.out.printf(Locale.ROOT, "Java %s, %s; medians of %d rounds of about 10 ms per operation%n",
        System.getProperty("java.version"), System.getProperty("java.vm.name"), ROUNDS);
    // One line per operation: "natives", its name and nanoseconds per call, tab-separated.
    // scripts/bench.sh takes the median of several VMs' lines and sets them against each
    // other; the VM's placement on the machine moves all of them together.
    for (Measured m : ops) System.out.printf(Locale.ROOT, "natives\t%s\t%.1f%n", m.name, m.median());
  }
}
