#include "lum/uuid.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildCall.h"
#include "StressScale.h"
#include "UuidTestSupport.h"
#include "ident/NodeFile.h"
#include "ident/UuidState.h"

namespace {

using lum::Kernel;
using lum::test::capture;
using lum::test::readFile;
using lum::test::TempDir;
using lum::test::UuidFixture;

using Node = std::vector<uint8_t>;

Node nodeOf(const uuid_node_t& n) { return Node(n.nodeID, n.nodeID + 6); }
Node nodeOf(const uuid_t& u) { return Node(u.node, u.node + 6); }
Node fileNode(const std::string& path) {
  std::string s = readFile(path);
  return Node(s.begin(), s.end());
}

class UuidNodeTest : public UuidFixture {};

TEST_F(UuidNodeTest, HardwareAddressIsTheNodeWithoutAMessageOrFile) {
  uuid_t u;
  std::string out = capture(1, [&] { uuid_create(&u); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(nodeOf(u), Node(kMac, kMac + 6));
  EXPECT_FALSE(exists("nodeid"));
}

struct MessageCase {
  Kernel::EthernetResult result;
  const char* line;
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.result; }

class UuidNodeMessageTest : public UuidFixture, public ::testing::WithParamInterface<MessageCase> {};

// Without a hardware address a random node is made with the multicast bit, stored in
// the working directory and used for the rest of the process; the reason is told once.
TEST_P(UuidNodeMessageTest, FallsBackToAStoredRandomNodeAndSaysWhyOnce) {
  kernel.ethernet = GetParam().result;
  uuid_t a, b, c;
  std::string out = capture(1, [&] {
    uuid_create(&a);
    uuid_create(&b);
    uuid_node_t again;
    get_ieee_node_identifier(&again);
    uuid_create(&c);
  });
  EXPECT_EQ(out, std::string(GetParam().line) + "\n");

  Node stored = fileNode(dir.at("nodeid"));
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(stored[0] & 0x01, 0x01);
  EXPECT_EQ(nodeOf(a), stored);
  EXPECT_EQ(nodeOf(b), stored);
  EXPECT_EQ(nodeOf(c), stored);
  struct stat st;
  ASSERT_EQ(lstat(dir.at("nodeid").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UuidNodeMessageTest,
    ::testing::Values(MessageCase{Kernel::kEthernetCannotOpen, "uuid: Unable to open /dev/io-net/en0"},
                      MessageCase{Kernel::kEthernetQueryRefused,
                                  "uuid: Unable to obtain node address from /dev/io-net/en0"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) {
      return info.param.result == Kernel::kEthernetCannotOpen ? std::string("CannotOpen")
                                                              : std::string("QueryRefused");
    });

TEST_F(UuidNodeTest, ShortNodeFileIsUsedAsItStandsWithZerosAfter) {
  dir.write("nodeid", std::string("\x02\x04\x06", 3));
  uuid_node_t n;
  get_rand_ieee_node_identifier(&n);
  EXPECT_EQ(nodeOf(n), (Node{0x02, 0x04, 0x06, 0, 0, 0}));
  EXPECT_EQ(readFile(dir.at("nodeid")), std::string("\x02\x04\x06", 3));
}

// A link planted at the node file's name must not make the generator create, fill or
// overwrite the file it points at (where open has no O_NOFOLLOW, the file to fill is
// checked before and after the open instead).
TEST_F(UuidNodeTest, PlantedLinkAtTheNodeFileIsNotFollowed) {
  struct Case {
    const char* what;
    bool victimExists;  // an empty file, which counts as a node file to fill
  } const cases[] = {{"dangling link", false}, {"link to an empty file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lum::uuid::resetProcessState();
    TempDir work;
    lum::test::ScopedChdir into(work.path());
    if (c.victimExists) work.write("victim", "");
    work.symlink(work.at("victim"), "nodeid");
    uuid_node_t n;
    get_rand_ieee_node_identifier(&n);
    EXPECT_EQ(n.nodeID[0] & 0x01, 0x01);
    struct stat st;
    EXPECT_EQ(lstat(work.at("victim").c_str(), &st) == 0, c.victimExists);
    if (c.victimExists) {
      EXPECT_EQ(st.st_size, 0);
    }
    ASSERT_EQ(lstat(work.at("nodeid").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    uuid_node_t again;
    get_rand_ieee_node_identifier(&again);
    EXPECT_EQ(nodeOf(again), nodeOf(n));
  }
}

// Runs uuid_create in a child process (fresh generator state, this working directory and
// kernel) and returns the node it used.
Node nodeOfChildProcess() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    uuid_t u;
    uuid_create(&u);
    ssize_t n = write(fds[1], u.node, 6);
    _exit(n == 6 ? 0 : 1);
  }
  close(fds[1]);
  Node node(6);
  ssize_t got = pid > 0 ? read(fds[0], node.data(), node.size()) : -1;
  close(fds[0]);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  if (got != 6 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return node;
}

TEST_F(UuidNodeTest, ProcessesInOneWorkingDirectoryShareTheRandomNode) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  Node first = nodeOfChildProcess();
  ASSERT_EQ(first.size(), 6u);
  ASSERT_TRUE(exists("nodeid"));
  Node second = nodeOfChildProcess();
  EXPECT_EQ(second, first);
  EXPECT_EQ(fileNode(dir.at("nodeid")), first);
}

// Names planted where this process's temporary node file would go are skipped, never
// followed or reused; the node file is still made, with 0644 less the file-creation mask.
TEST_F(UuidNodeTest, PlantedTemporaryNamesAreSkippedAndTheMaskApplies) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  lum::test::ChildOutcome outcome = lum::test::callInChild([this] {
    const std::string prefix = ".nodeid." + std::to_string(getpid()) + ".";
    dir.symlink(dir.at("victim"), prefix + "0");
    dir.write(prefix + "1", "theirs");
    dir.mkdirs(prefix + "2");
    umask(027);
    uuid_t u;
    uuid_create(&u);
    return prefix + std::string(reinterpret_cast<const char*>(u.node), 6);
  });
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.status, 0);
  ASSERT_GT(outcome.answer.size(), 6u);
  const std::string prefix = outcome.answer.substr(0, outcome.answer.size() - 6);
  const Node node(outcome.answer.end() - 6, outcome.answer.end());

  EXPECT_EQ(fileNode(dir.at("nodeid")), node);
  struct stat st;
  ASSERT_EQ(lstat(dir.at("nodeid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(exists("victim"));
  EXPECT_EQ(readFile(dir.at(prefix + "1")), "theirs");
  ASSERT_EQ(lstat(dir.at(prefix + "2").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The temporary file the process made under the next name is gone again.
  EXPECT_FALSE(exists((prefix + "3").c_str()));
}

// A file system without hard links (FAT) refuses link() with EPERM: the node file is then
// created in place, so later runs still find the node; no temporary name is left behind.
TEST_F(UuidNodeTest, WithoutHardLinksTheNodeFileIsCreatedInPlace) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  struct RefusedLinks {
    static int link(const char*, const char*) {
      errno = EPERM;
      return -1;
    }
  };
  lum::uuid::LinkCall previous = lum::uuid::setLinkCall(RefusedLinks::link);
  uuid_node_t node;
  get_rand_ieee_node_identifier(&node);
  lum::uuid::setLinkCall(previous);

  EXPECT_EQ(fileNode(dir.at("nodeid")), nodeOf(node));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"nodeid"});

  // Any other failure of link() leaves no file: the node is this process's own.
  lum::uuid::resetProcessState();
  ASSERT_EQ(unlink(dir.at("nodeid").c_str()), 0);
  struct FailedLinks {
    static int link(const char*, const char*) {
      errno = EIO;
      return -1;
    }
  };
  previous = lum::uuid::setLinkCall(FailedLinks::link);
  get_rand_ieee_node_identifier(&node);
  lum::uuid::setLinkCall(previous);
  EXPECT_FALSE(exists("nodeid"));
}

// What racing processes ended with: the node each one used, and how many did not answer.
struct Race {
  std::vector<Node> nodes;
  int lost = 0;
};

// Starts processes in work at one moment, each making its first UUID as a fresh process;
// a child that does not answer in time counts as lost and is ended.
Race raceForTheNode(const std::string& work, int processes) {
  Race race;
  lum::test::ScopedChdir into(work);
  int go[2];
  if (pipe(go) != 0) return race;
  std::vector<pid_t> pids;
  std::vector<int> answers;
  std::fflush(nullptr);
  for (int p = 0; p < processes; ++p) {
    int answer[2];
    if (pipe(answer) != 0) break;
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      close(answer[0]);
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(2);
      lum::uuid::resetProcessState();
      char c;
      while (read(go[0], &c, 1) < 0 && errno == EINTR) {
      }
      uuid_t u;
      uuid_create(&u);
      _exit(write(answer[1], u.node, 6) == 6 ? 0 : 1);
    }
    close(answer[1]);
    if (pid < 0) {
      close(answer[0]);
      ++race.lost;
      continue;
    }
    pids.push_back(pid);
    answers.push_back(answer[0]);
  }
  close(go[0]);
  close(go[1]);  // all start at once
  for (size_t p = 0; p < pids.size(); ++p) {
    struct pollfd pfd = {answers[p], POLLIN, 0};
    Node node(6);
    bool answered = poll(&pfd, 1, 20000) == 1 && read(answers[p], node.data(), 6) == 6;
    close(answers[p]);
    if (!answered) kill(pids[p], SIGKILL);
    waitpid(pids[p], nullptr, 0);
    if (answered) {
      race.nodes.push_back(node);
    } else {
      ++race.lost;
    }
  }
  return race;
}

// Processes of one working directory that make their first UUID at the same moment, with
// no hardware address: whoever creates the node file, every process ends with the file's
// node, never with a partly written one.
TEST_F(UuidNodeTest, ProcessesRacingToCreateTheNodeFileAllUseIt) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  constexpr int kProcesses = 12;
  const int rounds = 100 * lum::test::stressScale();
  int zeroNodes = 0, otherNodes = 0, lost = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string work = dir.mkdirs("round" + std::to_string(round));
    Race race = raceForTheNode(work, kProcesses);
    lost += race.lost;
    for (const Node& node : race.nodes) {
      if (node == Node(6, 0)) {
        ++zeroNodes;
      } else if (node != fileNode(work + "/nodeid")) {
        ++otherNodes;
      }
    }
    ASSERT_EQ(fileNode(work + "/nodeid").size(), 6u);
    // Nothing but the node file is left behind.
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(work), std::filesystem::directory_iterator()), 1);
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(zeroNodes, 0);
  EXPECT_EQ(otherNodes, 0);
  EXPECT_EQ(fileNode(dir.at("round0/nodeid"))[0] & 0x01, 0x01);
}

// fsync as a file system answers it; 0 when syncRefusal is 0.
int syncRefusal = 0;
int refusingSync(int) {
  if (syncRefusal == 0) return 0;
  errno = syncRefusal;
  return -1;
}

int refusedLink(const char*, const char*) {
  errno = EPERM;
  return -1;
}

std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A process id that no process has: a child's, once it has been reaped.
pid_t endedProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A file system whose flock offers no lock at all.
int noLock(int) {
  errno = ENOLCK;
  return -1;
}

// The target's flock: a whole-file record lock, which needs a descriptor open for writing
// (EBADF otherwise), belongs to the process and is given up when any descriptor of the
// file is closed. Linux's fcntl locks behave exactly so.
int recordLockFlock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0) return 0;
  if (errno == EACCES || errno == EAGAIN) errno = EWOULDBLOCK;
  return -1;
}

// Racing processes on every kind of file system, with what earlier runs may have left:
// each time every process ends with the node file's node (none with zero), and only the
// temporaries of live processes stay beside the node file. Where a lock orders the
// processes that fill an empty file, it holds that one node alone; without one, later
// nodes may follow the first, which every process uses.
TEST_F(UuidNodeTest, RacingProcessesAgreeOnTheNodeFileOnEveryFileSystem) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  struct FileSystem {
    const char* what;
    lum::uuid::LinkCall link;  // null: link(2)
    lum::uuid::LockCall lock;  // null: the system's lock
    int syncRefusal;
  } const fileSystems[] = {
      {"normal", nullptr, nullptr, 0},
      {"fsync refused with EINVAL", nullptr, nullptr, EINVAL},
      {"fsync refused with ENOSYS", nullptr, nullptr, ENOSYS},
      {"fsync refused with ENOTSUP", nullptr, nullptr, ENOTSUP},
      {"no hard links", refusedLink, nullptr, 0},
      {"no hard links, fsync refused", refusedLink, nullptr, ENOSYS},
      {"no flock", nullptr, noLock, 0},
      {"neither hard links nor flock", refusedLink, noLock, 0},
      {"record-lock flock", nullptr, recordLockFlock, 0},
      {"record-lock flock, no hard links", refusedLink, recordLockFlock, 0},
  };
  const std::string live = ".nodeid." + std::to_string(getpid()) + ".7";
  const std::string dead = ".nodeid." + std::to_string(endedProcess()) + ".0";
  struct Leftovers {
    const char* what;
    bool emptyNodeFile;
    std::vector<std::string> temporaries;  // of earlier runs
    std::vector<std::string> staying;      // what stays beside the node file
  } const leftovers[] = {
      {"nothing", false, {}, {}},
      {"empty node file", true, {}, {}},
      {"empty node file and an ended process's temporary", true, {dead}, {}},
      {"temporaries of an ended and of a live process", false, {dead, live}, {live}},
  };
  const int rounds = 5 * lum::test::stressScale();
  int round = 0;
  for (const FileSystem& fs : fileSystems) {
    syncRefusal = fs.syncRefusal;
    lum::uuid::SyncCall previousSync = lum::uuid::setSyncCall(refusingSync);
    lum::uuid::LinkCall previousLink = lum::uuid::setLinkCall(fs.link);
    lum::uuid::LockCall previousLock = lum::uuid::setLockCall(fs.lock);
    const bool ordered = fs.lock != noLock;
    for (const Leftovers& left : leftovers) {
      SCOPED_TRACE(std::string(fs.what) + "; " + left.what);
      for (int r = 0; r < rounds; ++r) {
        const std::string name = "round" + std::to_string(round++);
        const std::string work = dir.mkdirs(name);
        if (left.emptyNodeFile) dir.write(name + "/nodeid", "");
        for (const std::string& t : left.temporaries) dir.write(name + "/" + t, "\x03");
        Race race = raceForTheNode(work, 8);
        const Node content = fileNode(work + "/nodeid");
        ASSERT_GE(content.size(), 6u);
        if (ordered) {
          ASSERT_EQ(content.size(), 6u);
        }
        const Node stored(content.begin(), content.begin() + 6);
        ASSERT_NE(stored, Node(6, 0));
        EXPECT_EQ(race.lost, 0);
        for (const Node& node : race.nodes) ASSERT_EQ(node, stored);
        std::vector<std::string> expected = left.staying;
        expected.push_back("nodeid");
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(namesIn(work), expected);
      }
    }
    lum::uuid::setSyncCall(previousSync);
    lum::uuid::setLinkCall(previousLink);
    lum::uuid::setLockCall(previousLock);
  }
}

// A file-creation mask without the owner's write bit makes the node file that a process
// creates in place read-only to the others (and root is exempt from that, so the race
// runs as nobody there). Those that find it still empty wait for its creator to fill it.
TEST_F(UuidNodeTest, WithoutHardLinksRacingProcessesAgreeWhenTheMaskMakesTheNodeFileReadOnly) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  const uid_t nobody = 65534;
  const std::string work = dir.mkdirs("masked");
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(chown(work.c_str(), nobody, nobody), 0);
  }
  const int rounds = 10 * lum::test::stressScale();
  lum::test::ChildOutcome outcome = lum::test::callInChild(
      [&]() -> std::string {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                               setresuid(nobody, nobody, nobody) != 0))
          return "cannot become nobody";
        umask(0277);
        lum::uuid::setLinkCall(refusedLink);
        struct {
          const char* what;
          lum::uuid::LockCall lock;
        } const locks[] = {{"system lock", nullptr}, {"record-lock flock", recordLockFlock}, {"no flock", noLock}};
        for (const auto& lock : locks) {
          lum::uuid::setLockCall(lock.lock);
          for (int round = 0; round < rounds; ++round) {
            const std::string at = work + "/" + std::to_string(round) + lock.what;
            if (mkdir(at.c_str(), 0700) != 0 || chmod(at.c_str(), 0700) != 0) return "cannot make " + at;
            Race race = raceForTheNode(at, 8);
            const Node content = fileNode(at + "/nodeid");
            struct stat st;
            if (stat((at + "/nodeid").c_str(), &st) != 0) return at + ": no node file";
            if ((st.st_mode & 0777) != 0400) return at + ": not read-only";
            if (race.lost != 0 || content.size() < 6) return at + ": lost or no node";
            for (const Node& node : race.nodes)
              if (node != Node(content.begin(), content.begin() + 6)) return at + ": a node of its own";
          }
        }
        return "agreed";
      },
      120);
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.answer, "agreed");
}

// A full disk (here a file-size limit of 0) stores nothing and leaves nothing behind, no
// empty node file above all, on a file system with hard links or without.
TEST_F(UuidNodeTest, FullDiskLeavesNoEmptyNodeFileOrTemporary) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  struct Case {
    const char* what;
    lum::uuid::LinkCall link;
    bool emptyNodeFile;  // left before
  } const cases[] = {
      {"hard links", nullptr, false},
      {"no hard links", refusedLink, false},
      {"an empty node file already there", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string work = dir.mkdirs(std::string("full ") + c.what);
    if (c.emptyNodeFile) dir.write(std::string("full ") + c.what + "/nodeid", "");
    lum::test::ChildOutcome outcome = lum::test::callInChild([&] {
      lum::test::ScopedChdir into(work);
      struct rlimit none = {0, 0};
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &none) != 0) return std::string("no limit");
      lum::uuid::setLinkCall(c.link);
      uuid_node_t node;
      get_rand_ieee_node_identifier(&node);
      return std::string(reinterpret_cast<const char*>(node.nodeID), 6);
    });
    ASSERT_FALSE(outcome.timedOut);
    ASSERT_EQ(outcome.answer.size(), 6u);
    EXPECT_EQ(outcome.answer[0] & 0x01, 0x01);
    EXPECT_EQ(namesIn(work), c.emptyNodeFile ? std::vector<std::string>{"nodeid"} : std::vector<std::string>{});
    if (c.emptyNodeFile) {
      EXPECT_EQ(readFile(work + "/nodeid"), "");
    }
  }
}

// A lock holder that never lets go (a process stopped while filling the node file)
// holds the others up for a bounded time only: then they fill it without the lock.
TEST_F(UuidNodeTest, LockHeldForeverDelaysTheEmptyNodeFileBoundedly) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  struct Busy {
    static int lock(int) {
      errno = EWOULDBLOCK;
      return -1;
    }
  };
  dir.write("nodeid", "");
  lum::test::ChildOutcome outcome = lum::test::callInChild(
      [] {
        lum::uuid::setLockCall(Busy::lock);
        uuid_node_t node;
        get_rand_ieee_node_identifier(&node);
        return std::string(reinterpret_cast<const char*>(node.nodeID), 6);
      },
      10);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(fileNode(dir.at("nodeid")), Node(outcome.answer.begin(), outcome.answer.end()));
}

// Any other failure of fsync (a disk error) stores nothing: the node is this process's own.
TEST_F(UuidNodeTest, FailedFsyncStoresNothing) {
  kernel.ethernet = Kernel::kEthernetCannotOpen;
  syncRefusal = EIO;
  lum::uuid::SyncCall previous = lum::uuid::setSyncCall(refusingSync);
  uuid_node_t node;
  get_rand_ieee_node_identifier(&node);
  lum::uuid::setSyncCall(previous);
  EXPECT_EQ(node.nodeID[0] & 0x01, 0x01);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// A kernel that throws (out of memory) is one without an interface: the random node, and
// the message, instead of an exception through the C functions.
TEST_F(UuidNodeTest, KernelThatThrowsGivesTheRandomNode) {
  struct ThrowingKernel : lum::test::FakeKernel {
    EthernetResult ethernetAddress(uint8_t*) override { throw std::bad_alloc(); }
  } throwing;
  lum::test::ScopedKernel installed(&throwing);
  uuid_t u;
  std::string out = capture(1, [&] { uuid_create(&u); });
  EXPECT_EQ(out, "uuid: Unable to open /dev/io-net/en0\n");
  EXPECT_EQ(nodeOf(u), fileNode(dir.at("nodeid")));
}

}  // namespace
