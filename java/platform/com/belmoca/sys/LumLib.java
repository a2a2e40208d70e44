package com.belmoca.sys;

import java.net.InetAddress;

/** Stand-in for the platform's system class: its natives as the device's class declares them. */
public final class LumLib {
  static {
    System.loadLibrary("lum");
  }

  private LumLib() {}

  /** Records a numbered kernel trace event; 0 or -1. */
  public static native int traceEvent0(int event);

  /** Makes the VM print a dump of its threads; 0 or -1. */
  public static native int dumpThreads0();

  /** The process environment's value of name, or null. */
  public static native String getenv0(String name);

  /** The device's model word, or null. */
  public static native String getHostModel0();

  public static native InetAddress getLocalHost0();

  public static native InetAddress getLocalHost60();
}
