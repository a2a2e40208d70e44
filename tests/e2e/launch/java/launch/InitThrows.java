package launch;

public class InitThrows {
  static {
    if (Boolean.TRUE) throw new IllegalStateException("boom from the static initialiser");
  }

  public static void main(String[] args) {
    System.out.println("main ran");
  }
}
