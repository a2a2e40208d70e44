package launch;

public class InitExits {
  static {
    System.out.println("static initialiser exits");
    System.exit(5);
  }

  public static void main(String[] args) {
    System.out.println("main ran");
  }
}
