package launch;

// main(String[]) is its superclass's, whose static initialiser runs before its own.
public class InheritedMain extends DryRun {
  static {
    System.out.println("subclass initialiser ran");
  }
}
