package launch;

// Prints what the launch handed to the program: its arguments (as text and as UTF-16
// code units), the thread main runs on, the properties the launcher set, and the heap
// it was given.
public class PrintArgs {
  static String units(String s) {
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < s.length(); i++) {
      if (i > 0) out.append(' ');
      out.append(String.format("%04X", (int) s.charAt(i)));
    }
    return out.toString();
  }

  public static void main(String[] args) {
    System.out.println("args=" + args.length);
    for (int i = 0; i < args.length; i++) System.out.println("arg[" + i + "]=" + args[i]);
    for (int i = 0; i < args.length; i++) System.out.println("units[" + i + "]=" + units(args[i]));
    for (int i = 0; i < args.length; i++) System.out.println("length[" + i + "]=" + args[i].length());
    System.out.println("thread=" + Thread.currentThread().getName());
    String[] names = {"x", "cmdline::x", "sova.home", "java.class.path", "java.library.path",
        "kelvane.platform.provider", "kelvane.ui.env.forceNull", "platform.maxHeap",
        "platform.maxMetaSpace", "platform.maxCodeCache", "java.io.tmpdir", "kelvane.a.b", "java.vm.name"};
    for (String n : names) System.out.println("prop:" + n + "=" + System.getProperty(n));
    System.out.println("maxMemory=" + Runtime.getRuntime().maxMemory());
  }
}
