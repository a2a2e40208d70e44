package launch;

public class NoMain {
  public static void main(int notStrings) {}
}
