package demo;

// The demo program: shows what the launcher handed to Java.
public class Hello {
  public static void main(String[] args) {
    System.out.println("Hello from Java " + System.getProperty("java.version") + " launched by liblum");
    System.out.println("arguments (" + args.length + "):");
    for (int i = 0; i < args.length; i++) System.out.println("  [" + i + "] " + args[i]);
    System.out.println("properties set by the launcher:");
    String[] names = {"sova.home", "java.class.path", "java.library.path", "kelvane.platform.provider",
        "kelvane.ui.env.forceNull", "platform.maxHeap", "platform.maxMetaSpace", "platform.maxCodeCache",
        "demo.flag", "cmdline::demo.flag", "kelvane.demo.user"};
    for (String n : names) System.out.println("  " + n + " = " + System.getProperty(n));
    System.out.println("max heap: " + Runtime.getRuntime().maxMemory() / (1024 * 1024) + " MB");
    int status = args.length > 0 && args[0].equals("fail") ? 4 : 0;
    System.out.println("exiting with status " + status);
    System.exit(status);
  }
}
