package launch;

public class Exit3 {
  public static void main(String[] args) {
    System.out.println("exiting");
    System.exit(3);
  }
}
