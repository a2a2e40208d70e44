package launch;

// A main(String[]) that is not static: there is no main to call.
public class InstanceMain {
  public void main(String[] args) {
    System.out.println("main ran");
  }
}
