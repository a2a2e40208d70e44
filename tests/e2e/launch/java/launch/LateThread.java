package launch;

// main returns while a non-daemon thread still runs: the process must wait for it.
public class LateThread {
  public static void main(String[] args) {
    Thread t = new Thread(() -> {
      try {
        Thread.sleep(1500);
      } catch (InterruptedException e) {
        return;
      }
      System.out.println("late thread done");
    });
    t.start();
    System.out.println("main returns");
  }
}
