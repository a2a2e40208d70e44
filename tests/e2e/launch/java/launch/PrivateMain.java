package launch;

// JNI calls a private static main as any other.
public class PrivateMain {
  static {
    System.out.println("static initialiser ran");
  }

  private static void main(String[] args) {
    System.out.println("main ran");
  }
}
