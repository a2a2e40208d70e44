package launch;

// A main class whose static initialiser says so: a launch runs it, a dry run does not.
public class DryRun {
  static {
    System.out.println("static initialiser ran");
  }

  public static void main(String[] args) {
    System.out.println("main ran");
  }
}
