package launch;

// The static initialiser starts a thread that never ends, which keeps a launch's VM from
// ever being destroyed. Only a dry run is launched with it.
public class InitThread {
  static {
    Thread forever = new Thread(() -> {
      while (true) {
        try {
          Thread.sleep(60_000);
        } catch (InterruptedException e) {
          // keeps running
        }
      }
    }, "forever");
    forever.setDaemon(false);
    forever.start();
  }

  public static void main(String[] args) {
    System.out.println("main ran");
  }
}
