package javax.sova.sys;

/** Stand-in for the platform's clock class: its natives as the device's class declares them. */
public final class Clock {
  static {
    // The VM binds natives only in libraries loaded by this class's loader.
    System.loadLibrary("lum");
  }

  private Clock() {}

  /** Sets the wall clock and the hardware clock; the clock utility's exit status. */
  public static native int setTime0(long millis);

  /** The free-running counter in nanoseconds, whole microseconds. */
  public static native long nanoTicks0();
}
