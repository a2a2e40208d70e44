package hostile;

import com.belmoca.lum.util.PlatformUtil;
import com.belmoca.sys.LumLib;

// The host-information natives, their texts printed as UTF-16 code units in hex so that
// whatever bytes the device files held show exactly.
public class HostInfo {
  static String hex(String s) {
    if (s == null) return "null";
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < s.length(); i++) out.append(String.format("%04x", (int) s.charAt(i)));
    return out.toString();
  }

  public static void main(String[] args) {
    try {
      System.out.println("hostid=" + hex(PlatformUtil.getHostId0()));
    } catch (RuntimeException e) {
      System.out.println("hostid.exception=" + e.getMessage());
    }
    System.out.println("model=" + hex(LumLib.getHostModel0()));
    System.out.println("done=true");
  }
}
