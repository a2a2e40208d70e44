package bench;

/** Returns at once: what is left of a launch is the launcher and the VM. */
public final class Return {
  private Return() {}

  public static void main(String[] args) {}
}
