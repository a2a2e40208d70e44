// lumhost on the JDK's own VM over extension trees that once cost the walk dearly or broke
// the class path: Java must see every archive once, whole, and the launch end in time.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../RealVm.h"
#include "DeviceTree.h"
#include "Process.h"
#include "TestText.h"

namespace lum::test {
namespace {

// Ends the expected error output, after any warnings.
const char kBanner[] = "MESSAGE [lum] Launching Kelvane Runtime Environment\n";
// A path of kElementField - 1 = 1087 characters must already be skipped.
constexpr size_t kElementField = 1088;

// These five archives come first, in this order. The text ends in ':' so that the extension
// archives can be appended directly.
std::string fixedPrefix(const std::string& home) {
  return home + "/bin/lum.jar:" + home + "/bin/cipherKit.jar:" + home + "/modules/sova.jar:" + home +
         "/lib/stamp.jar:" + home + "/bin/kelvaneProvider.jar:";
}

TEST(Walk, JavaSeesEachArchiveOnceAndWholeInBoundedTime) {
  // Every archive laid out is a link to a real jar, so the VM may open any of them.
  const std::string jar = buildPath("java/e2e-launch.jar");
  // The archives are expected in name order, so before takes those that sort ahead of
  // e2e-launch.jar, such as a.jar, and after those between it and platform.jar, such as m.jar.
  struct Case {
    const char* name;
    // Lays the tree below the extension directory; gives the archives Java must see
    // between e2e-launch.jar and platform.jar (relative to it), and the warnings.
    std::function<void(const DeviceTree&, std::vector<std::string>& before, std::vector<std::string>& after,
                       std::string& warnings)>
        lay;
  };
  const std::vector<Case> cases = {
      {"a chain of 24 folders, each holding the next and two links to it",
       [&](const DeviceTree& d, std::vector<std::string>& before, std::vector<std::string>&, std::string&) {
         // Each level can be entered as a, b or n, so 24 levels give 3^24, about 282 billion, ways
         // to the one x.jar. A walk that tried them all would never end in the time allowed.
         std::string level = "kelvane/bin/ext/chain";
         std::string firstWay = "chain";
         for (int i = 0; i < 24; ++i) {
           d.dir().mkdirs(level + "/n");
           // The target is relative to the link's own folder, so both links lead to the n beside
           // them.
           d.dir().symlink("n", level + "/a");
           d.dir().symlink("n", level + "/b");
           level += "/n";
           firstWay += "/a";
         }
         d.dir().symlink(jar, level + "/x.jar");
         // Of all the ways, Java must see only the first in name order, which takes a at every
         // level.
         before.push_back(firstWay + "/x.jar");
       },
       },
      {"a path too long for an element and names with ':'",
       [&](const DeviceTree& d, std::vector<std::string>& before, std::vector<std::string>& after,
           std::string& warnings) {
         const std::string ext = d.home() + "/bin/ext";
         // long.jar's path is 1087 characters: one more than an element can hold.
         const size_t deepLength = kElementField - 1 - std::string("/long.jar").size();
         std::string deep = "deep";
         // Adds folders until ext, a '/' and deep make exactly 1078 characters, leaving 9 for
         // "/long.jar". Parts stay at 200 or less because Linux file systems commonly limit a name
         // to 255 bytes.
         while (ext.size() + 1 + deep.size() < deepLength) {
           size_t room = deepLength - (ext.size() + 1 + deep.size()) - 1;
           size_t part = std::min<size_t>(room, 200);
           // With room 201, a part of 200 would leave one character, enough for a '/' but no name.
           // Taking 199 leaves two.
           if (room - part == 1) --part;  // the next level needs a '/' and a character
           deep += "/" + std::string(part, 'd');
         }
         d.dir().symlink(jar, "kelvane/bin/ext/" + deep + "/long.jar");
         // ':' separates class path elements on Unix and can't be escaped, so it rules out an
         // archive whether it stands in a folder's name or in the file's own.
         d.dir().symlink(jar, "kelvane/bin/ext/d:ir/in.jar");
         d.dir().symlink(jar, "kelvane/bin/ext/foo:evil.jar");
         d.dir().symlink(jar, "kelvane/bin/ext/ok.jar");
         d.dir().symlink(jar, "kelvane/bin/ext/a.jar");
         before.push_back("a.jar");
         after.push_back("ok.jar");
         const std::string deepDir = ext + "/" + deep;
         // Guards the sum above: a home directory that is already too long would fail here and not
         // in a puzzling comparison later.
         ASSERT_EQ((deepDir + "/long.jar").size(), kElementField - 1);
         // Warnings are expected in name order too: "d:ir" precedes "deep" because ':' sorts
         // before 'e'.
         warnings = "WARNING: Skipped " + ext + "/d:ir/in.jar: a class path element cannot hold ':'\n" +
                    "WARNING: Skipped " + deepDir + "/long.jar: its path is too long for the class path\n" +
                    "WARNING: Skipped " + ext + "/foo:evil.jar: a class path element cannot hold ':'\n";
       }},
      // The VM's main thread once waited for ever on the FIFO's writer.
      {"a FIFO, a socket, a device, a dangling link and a link loop named as archives",
       [&](const DeviceTree& d, std::vector<std::string>& before, std::vector<std::string>& after,
           std::string& warnings) {
         const std::string ext = d.home() + "/bin/ext/";
         ASSERT_EQ(mkfifo((ext + "fifo.jar").c_str(), 0644), 0);
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         struct sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         // sun_path is a small fixed array, so this keeps the strcpy below within it. It also
         // means the device's directory must have a short path.
         ASSERT_LT((ext + "sock.jar").size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, (ext + "sock.jar").c_str());
         // bind creates the socket's file, which stays after the descriptor is closed.
         EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
         close(fd);
         // Reading /dev/zero never reaches an end, so the link's target has to be judged by its
         // type.
         d.dir().symlink("/dev/zero", "kelvane/bin/ext/zero.jar");
         d.dir().symlink("missing.jar", "kelvane/bin/ext/dangling.jar");
         // This link names itself, so resolving it fails with ELOOP, unlike the dangling link,
         // whose target doesn't exist.
         d.dir().symlink("loop.jar", "kelvane/bin/ext/loop.jar");
         d.dir().symlink(jar, "kelvane/bin/ext/a.jar");
         d.dir().symlink(jar, "kelvane/bin/ext/m.jar");
         before.push_back("a.jar");
         after.push_back("m.jar");
         warnings = "WARNING: Skipped " + ext + "dangling.jar: a link to nothing\n" + "WARNING: Skipped " + ext +
                    "fifo.jar: not a regular file\n" + "WARNING: Skipped " + ext +
                    "loop.jar: its links loop or nest too deeply\n" + "WARNING: Skipped " + ext +
                    "sock.jar: not a regular file\n" + "WARNING: Skipped " + ext + "zero.jar: not a regular file\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceTree device;
    device.installRealRuntime();
    device.installJar("e2e-launch");
    device.setRamMb(1024);
    device.setModel("ZEPHYR");
    std::vector<std::string> before, after;
    std::string warnings;
    // An ASSERT that fails inside lay leaves only lay; the launch below still runs, on a half-laid
    // tree.
    c.lay(device, before, after, warnings);

    ProcessSpec spec = realVmLaunch(device, {"launch/PrintArgs"});
    // This is the time bound itself: a walk that tries every way, or an open that waits on the
    // FIFO, ends as a timeout.
    spec.timeoutSeconds = 60;
    ProcessResult r = runProcess(spec);
    ASSERT_FALSE(r.timedOut) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The whole error output is compared, so an extra, missing or reordered warning fails, as does
    // one printed after the banner.
    EXPECT_EQ(r.err, warnings + kBanner);
    const std::string ext = device.home() + "/bin/ext/";
    std::string expected = fixedPrefix(device.home());
    for (const auto& a : before) expected += ext + a + ":";
    expected += ext + "e2e-launch.jar:";
    for (const auto& a : after) expected += ext + a + ":";
    expected += ext + "platform.jar";
    // Comparing the whole class path catches an archive that is missing, doubled, cut short or out
    // of order.
    EXPECT_EQ(keyValues(r.out)["prop:java.class.path"], expected);
  }
}

}  // namespace
}  // namespace lum::test
