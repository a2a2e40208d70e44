package com.belmoca.lum.util;

/** Stand-in for the platform's utility class: its natives as the device's class declares them. */
public final class PlatformUtil {
  static {
    System.loadLibrary("lum");
  }

  private PlatformUtil() {}

  /** Milliseconds since the first clock read of the process; never decreases. */
  public static native long ticks0();

  /** 0 when an exclusive lock on path could be had right now (none is kept), else -1. */
  public static native int lockFile0(String path);

  /** Releases any lock on path; the descriptor is not used. 0 or -1. */
  public static native int unlockFile0(String path, int descriptor);

  /** The device's host id; RuntimeException when it cannot be read. */
  public static native String getHostId0();
}
