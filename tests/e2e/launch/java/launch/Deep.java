package launch;

// How deep main's thread can call before its stack runs out: a measure of the stack the
// launcher gave it. Run interpreted, so that every frame has the same size.
public class Deep {
  static int depth;

  static void down() {
    depth++;
    down();
  }

  public static void main(String[] args) {
    try {
      down();
    } catch (StackOverflowError e) {
      // expected: the depth is the answer
    }
    System.out.println("depth=" + depth);
    System.out.println("thread=" + Thread.currentThread().getName());
  }
}
