package launch;

// Prints what the launch handed to the program: its arguments, the properties the
// launcher set, and the heap it was given.
public class PrintArgs {
  public static void main(String[] args) {
    System.out.println("args=" + args.length);
    for (int i = 0; i < args.length; i++) System.out.println("arg[" + i + "]=" + args[i]);
    String[] names = {"x", "cmdline::x", "sova.home", "java.class.path", "java.library.path",
        "kelvane.platform.provider", "kelvane.ui.env.forceNull", "platform.maxHeap",
        "platform.maxMetaSpace", "platform.maxCodeCache", "java.io.tmpdir", "kelvane.a.b"};
    for (String n : names) System.out.println("prop:" + n + "=" + System.getProperty(n));
    System.out.println("maxMemory=" + Runtime.getRuntime().maxMemory());
  }
}
