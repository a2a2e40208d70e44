package javax.sova.util;

/** Stand-in for the platform's UUID class: a new time-based UUID per object. */
public final class SUuid {
  static {
    System.loadLibrary("lum");
  }

  // Set by init0.
  private long mostSig;
  private long leastSig;

  public SUuid() {
    init0();
  }

  private native void init0();

  public long getMostSignificantBits() {
    return mostSig;
  }

  public long getLeastSignificantBits() {
    return leastSig;
  }
}
