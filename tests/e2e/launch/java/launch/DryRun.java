package launch;

// main must not run in a dry run; the static initialiser does, since looking up a static
// method initialises its class. It shows what the program's environment holds.
public class DryRun {
  static {
    System.out.println("static initialiser: lum_dry_run=" + System.getenv("lum_dry_run"));
  }

  public static void main(String[] args) {
    System.out.println("main ran");
  }
}
