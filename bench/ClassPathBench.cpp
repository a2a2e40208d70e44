// The class-path walk and the directory listing beneath it.
//
// Launch: lumhost up to the load of the VM library, which is missing here, so the launch
// ends there after the paths, the walk and the arguments; over a device whose extension
// and FIPS directories hold 7 folders of 100 archives, against `find -L` over the same two
// directories. Both are programs, timed as processes in alternation; the same over a
// device with both directories empty gives each program's start-up.
// Walk: initPathHelper in process over trees of 100 and 700 archives in nested folders,
// over one folder of 1,000 and of 10,000 entries, and over chains of folders each holding
// the next and two links to it; against the previous walk where LUM_BENCH_WALK_BASELINE
// names its library. And lum_bench_walk, which prints the walk's class path, against
// `find -L DIR -name '*.jar'` as processes.
// Listing: LumLib::DirectoryListing over 1,000 and 10,000 entries against a plain
// opendir/readdir/stat loop, both in process.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "lum/ClassPath.h"
#include "lum/DirectoryListing.h"

extern char** environ;

namespace {

constexpr int kClassPathSize = 32000;
const int kArchiveCounts[] = {100, 700};
const int kEntryCounts[] = {1000, 10000};
// The previous walk takes 3^levels steps over a chain: it is timed over the shortest only.
const int kChainLevels[] = {8, 10, 20};
constexpr int kPreviousChainLevels = 8;

using WalkFunction = int (*)(const char*, char*, int);

std::string root;
// The previous walk: initPathHelper of the library LUM_BENCH_WALK_BASELINE names; null
// when it names none.
WalkFunction previousWalk = nullptr;

void removeTree() {
  if (root.empty()) return;
  std::string command = "rm -rf '" + root + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "bench: could not remove %s\n", root.c_str());
  root.clear();
}

void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  removeTree();
  std::exit(1);
}

void makeFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || close(fd) != 0) fail(path + ": " + std::strerror(errno));
}

void makeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) fail(path + ": " + std::strerror(errno));
}

void makeLink(const std::string& target, const std::string& path) {
  if (symlink(target.c_str(), path.c_str()) != 0) fail(path + ": " + std::strerror(errno));
}

// count archives a00.jar.. in a new folder dir.
void archiveFolder(const std::string& dir, int count) {
  makeDir(dir);
  char name[32];
  for (int a = 0; a < count; ++a) {
    std::snprintf(name, sizeof name, "/a%02d.jar", a);
    makeFile(dir + name);
  }
}

// Ten folders d0..d9, each with archives/70 subfolders s0.., each with ten archives
// a0.jar..a9.jar and one signature file that the walk and find both pass over.
std::string extensionTree(int archives) {
  std::string dir = root + "/w" + std::to_string(archives);
  makeDir(dir);
  int subfolders = archives / 100;
  for (int d = 0; d < 10; ++d) {
    std::string top = dir + "/d" + std::to_string(d);
    makeDir(top);
    for (int s = 0; s < subfolders; ++s) {
      std::string leaf = top + "/s" + std::to_string(s);
      makeDir(leaf);
      for (int a = 0; a < 10; ++a) makeFile(leaf + "/a" + std::to_string(a) + ".jar");
      makeFile(leaf + "/a.sig");
    }
  }
  return dir;
}

// One folder of entries files, one in a hundred an archive.
std::string flatTree(int entries) {
  std::string dir = root + "/f" + std::to_string(entries);
  makeDir(dir);
  char name[32];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(name, sizeof name, i % 100 ? "/f%05d.sig" : "/f%05d.jar", i);
    makeFile(dir + name);
  }
  return dir;
}

// levels folders, each holding the next as n and two links to it, a and b: 3^levels ways
// down. No archive, which would fill the previous walk's class path with its copies.
std::string chainTree(int levels) {
  std::string dir = root + "/c" + std::to_string(levels);
  makeDir(dir);
  std::string level = dir;
  for (int i = 0; i < levels; ++i) {
    makeDir(level + "/n");
    makeLink("n", level + "/a");
    makeLink("n", level + "/b");
    level += "/n";
  }
  return dir;
}

// A device for lumhost (built with the device root "."): the extension directory with
// folders d0..d3 and the FIPS directory with d4..d6, 100 archives each, or both empty.
std::string launchDevice(const char* name, bool withArchives) {
  std::string dir = root + "/" + name;
  makeDir(dir);
  makeDir(dir + "/kelvane");
  makeDir(dir + "/kelvane/bin");
  makeDir(dir + "/kelvane/bin/ext");
  makeDir(dir + "/kelvane/fips");
  if (withArchives) {
    for (int d = 0; d < 4; ++d) archiveFolder(dir + "/kelvane/bin/ext/d" + std::to_string(d), 100);
    for (int d = 4; d < 7; ++d) archiveFolder(dir + "/kelvane/fips/d" + std::to_string(d), 100);
  }
  return dir;
}

std::string treeFor(const char* kind, int64_t count) { return root + "/" + kind + std::to_string(count); }

void BM_Walk(benchmark::State& state, WalkFunction walk, std::string dir) {
  static char classPath[kClassPathSize];
  for (auto _ : state) {
    classPath[0] = '\0';
    if (walk(dir.c_str(), classPath, kClassPathSize) != 0) {
      state.SkipWithError("the class path did not hold the tree");
      break;
    }
    benchmark::DoNotOptimize(classPath);
  }
}

void BM_List_lum(benchmark::State& state) {
  std::string dir = treeFor("l", state.range(0));
  for (auto _ : state) {
    LumLib::DirectoryListing* listing = LumLib::DirectoryListing::make(dir.c_str());
    int64_t bytes = 0;
    while (listing->hasNext()) {
      LumLib::DirectoryListingEntry* entry = nullptr;
      listing->next(&entry);
      if (!entry) break;
      bytes += entry->size;
      delete entry;
    }
    delete listing;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The least a listing with sizes can do: read the names, stat each, no sorting.
void BM_List_plain(benchmark::State& state) {
  std::string dir = treeFor("l", state.range(0));
  char path[1088];
  for (auto _ : state) {
    DIR* d = opendir(dir.c_str());
    int64_t bytes = 0;
    while (struct dirent* e = readdir(d)) {
      std::snprintf(path, sizeof path, "%s/%s", dir.c_str(), e->d_name);
      struct stat st;
      if (stat(path, &st) == 0) bytes += st.st_size;
    }
    closedir(d);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What any walk of a folder must do: read its names.
void BM_Readdir_plain(benchmark::State& state, std::string dir) {
  for (auto _ : state) {
    DIR* d = opendir(dir.c_str());
    size_t names = 0;
    while (readdir(d)) ++names;
    closedir(d);
    benchmark::DoNotOptimize(names);
  }
}

// entries - 2 files, so that with "." and ".." the listing has entries names.
void listingDirectory(int entries) {
  std::string dir = root + "/l" + std::to_string(entries);
  makeDir(dir);
  char name[32];
  for (int i = 0; i < entries - 2; ++i) {
    std::snprintf(name, sizeof name, "/f%05d", i);
    makeFile(dir + name);
  }
}

struct Program {
  std::vector<std::string> argv;
  std::string cwd;  // empty: this process's
  int status = 0;   // the exit status it must end with
};

// Wall time of one run of a program with its output discarded.
double runProcess(const Program& program) {
  std::vector<char*> args;
  for (const auto& a : program.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!program.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, program.cwd.c_str());
  double t0 = lumbench::monotonicNs();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) fail(args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double t1 = lumbench::monotonicNs();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != program.status)
    fail(program.argv[0] + " ended with " + std::to_string(status) + ", not " + std::to_string(program.status));
  return t1 - t0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What a command prints, for checking that the programs see the same archives.
std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

size_t countOf(const std::string& text, char c) { return static_cast<size_t>(std::count(text.begin(), text.end(), c)); }

size_t elementsWalked(WalkFunction walk, const std::string& dir) {
  static char classPath[kClassPathSize];
  classPath[0] = '\0';
  if (walk(dir.c_str(), classPath, kClassPathSize) != 0) return 0;
  return countOf(classPath, ':');
}

struct Pair {
  double oursNs;
  double peerNs;
};

// Median wall times of the two programs, run in alternation after a warm-up.
Pair timePair(const Program& ours, const Program& peer) {
  for (int i = 0; i < 10; ++i) {
    runProcess(ours);
    runProcess(peer);
  }
  std::vector<double> oursTimes, peerTimes;
  for (int i = 0; i < 200; ++i) {
    if (i % 2) {
      oursTimes.push_back(runProcess(ours));
      peerTimes.push_back(runProcess(peer));
    } else {
      peerTimes.push_back(runProcess(peer));
      oursTimes.push_back(runProcess(ours));
    }
  }
  return {median(oursTimes), median(peerTimes)};
}

Program findArchives(const std::vector<std::string>& dirs, const std::string& cwd = "") {
  Program p;
  p.argv = {"find", "-L"};
  p.argv.insert(p.argv.end(), dirs.begin(), dirs.end());
  p.argv.insert(p.argv.end(), {"-name", "*.jar"});
  p.cwd = cwd;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  // The walker sits beside this program, lumhost in the build's host folder.
  // Absolute: the launches run in their device folders.
  char* self = realpath(argv[0], nullptr);
  if (!self) fail(std::string("cannot resolve ") + argv[0]);
  std::string here(self, std::strrchr(self, '/') + 1);
  std::free(self);
  std::string walker = here + "lum_bench_walk";
  std::string lumhost = here + "../host/lumhost";
  for (const std::string& program : {walker, lumhost})
    if (access(program.c_str(), X_OK) != 0) fail("no " + program);
  if (const char* baseline = std::getenv("LUM_BENCH_WALK_BASELINE")) {
    // Its own symbols first: its walk must call its own listing, not this build's.
    void* library = dlopen(baseline, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!library) fail(dlerror());
    previousWalk = reinterpret_cast<WalkFunction>(dlsym(library, "_Z14initPathHelperPKcPci"));
    if (!previousWalk) fail(std::string("no initPathHelper in ") + baseline);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lcpXXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) fail("mkdtemp failed");
  root = buffer.data();
  // Also when the reporter exits for figures that a filtered run left out.
  std::atexit(removeTree);

  struct Tree {
    std::string label;
    std::string dir;
    size_t archives;
    bool withPrevious;
  };
  std::vector<Tree> trees;
  for (int archives : kArchiveCounts)
    trees.push_back({"BM_Walk/tree/" + std::to_string(archives), extensionTree(archives),
                     static_cast<size_t>(archives), true});
  for (int entries : kEntryCounts)
    trees.push_back({"BM_Walk/flat/" + std::to_string(entries), flatTree(entries),
                     static_cast<size_t>(entries / 100), true});
  for (int levels : kChainLevels)
    trees.push_back(
        {"BM_Walk/chain/" + std::to_string(levels), chainTree(levels), 0, levels == kPreviousChainLevels});
  for (const Tree& t : trees) {
    if (elementsWalked(initPathHelper, t.dir) != t.archives) fail("the walk missed archives of " + t.dir);
    benchmark::RegisterBenchmark((t.label + "/lum").c_str(), BM_Walk, initPathHelper, t.dir);
    if (t.label.find("/flat/") != std::string::npos)
      benchmark::RegisterBenchmark((t.label + "/readdir").c_str(), BM_Readdir_plain, t.dir);
    if (previousWalk && t.withPrevious) {
      if (elementsWalked(previousWalk, t.dir) != t.archives) fail("the previous walk missed archives of " + t.dir);
      benchmark::RegisterBenchmark((t.label + "/previous").c_str(), BM_Walk, previousWalk, t.dir);
    }
  }
  for (int archives : kArchiveCounts) {
    // The same archives both ways, and all of them within the class path's size.
    std::string dir = treeFor("w", archives);
    std::string walked = output("'" + walker + "' '" + dir + "'");
    std::string found = output("find -L '" + dir + "' -name '*.jar'");
    if (countOf(walked, ':') != static_cast<size_t>(archives) || countOf(found, '\n') != static_cast<size_t>(archives))
      fail("walk and find disagree over " + dir);
  }
  for (int entries : kEntryCounts) {
    listingDirectory(entries);
    benchmark::RegisterBenchmark("BM_List/lum", BM_List_lum)->Arg(entries);
    benchmark::RegisterBenchmark("BM_List/plain", BM_List_plain)->Arg(entries);
  }

  // The launch sees all 700 archives (the class path holds them only below a short
  // TMPDIR, hence the short names) and stops at the VM library.
  std::string device = launchDevice("d", true);
  std::string emptyDevice = launchDevice("e", false);
  std::string debugLines = output("cd '" + device + "' && lum_debug=1 '" + lumhost + "' x 2>/dev/null");
  std::string warnings = output("cd '" + device + "' && '" + lumhost + "' x 2>&1 >/dev/null | grep WARNING");
  size_t classPathAt = debugLines.find("classPath                = ");
  size_t elements = 0;
  if (classPathAt != std::string::npos)
    elements = countOf(debugLines.substr(classPathAt, debugLines.find('\n', classPathAt) - classPathAt), ':') + 1;
  if (elements != 5 + 700 || !warnings.empty() || debugLines.find("Error: Cannot load") == std::string::npos)
    fail("the launch over " + device + " took " + std::to_string(elements) +
         " class path elements, not 705, or did not stop at the VM library: " + warnings + debugLines.substr(0, 400));

  lumbench::MedianReporter reporter;
  lumbench::runBenchmarks(argc, argv, reporter);

  const std::vector<std::string> launchDirs = {"kelvane/bin/ext", "kelvane/fips"};
  Pair launch = timePair({{lumhost, "x"}, device, 1}, findArchives(launchDirs, device));
  Pair launchStartup = timePair({{lumhost, "x"}, emptyDevice, 1}, findArchives(launchDirs, emptyDevice));
  std::string empty = root + "/empty";
  makeDir(empty);
  Pair walkStartup = timePair({{walker, empty}, "", 0}, findArchives({empty}));
  std::vector<Pair> walks;
  for (int archives : kArchiveCounts) {
    std::string dir = treeFor("w", archives);
    walks.push_back(timePair({{walker, dir}, "", 0}, findArchives({dir})));
  }
  removeTree();

  auto us = [](double ns) { return lumbench::fmt("%.0f µs", ns / 1e3); };
  auto ratio = [](double a, double b) { return lumbench::fmt(a / b < 0.01 ? "%.1e" : "%.2f", a / b); };
  lumbench::row("Launch up to the VM load, 7 folders of 100 archives in the extension and FIPS directories, both as "
                "processes",
                "lumhost " + us(launch.oursNs), "find -L " + us(launch.peerNs), ratio(launch.oursNs, launch.peerNs),
                "≤ 1.0 × find", launch.oursNs <= launch.peerNs);
  lumbench::infoRow("Launch up to the VM load, both directories empty (start-up)",
                    "lumhost " + us(launchStartup.oursNs), "find -L " + us(launchStartup.peerNs),
                    ratio(launchStartup.oursNs, launchStartup.peerNs));
  for (size_t i = 0; i < walks.size(); ++i) {
    int archives = kArchiveCounts[i];
    const Pair& p = walks[i];
    std::string what = "Class-path walk, " + std::to_string(archives) + " archives, both as processes";
    lumbench::row(what.c_str(), us(p.oursNs), "find -L " + us(p.peerNs), ratio(p.oursNs, p.peerNs), "≤ 1.0 × find",
                  p.oursNs <= p.peerNs);
    double oursNet = p.oursNs - walkStartup.oursNs, peerNet = p.peerNs - walkStartup.peerNs;
    what = "Class-path walk, " + std::to_string(archives) + " archives, net of each program's start-up";
    lumbench::infoRow(what.c_str(), us(oursNet), "find -L " + us(peerNet), ratio(oursNet, peerNet));
  }
  lumbench::infoRow("Start-up alone (both programs over an empty directory)", us(walkStartup.oursNs),
                    "find -L " + us(walkStartup.peerNs), ratio(walkStartup.oursNs, walkStartup.peerNs));

  if (previousWalk) {
    for (const Tree& t : trees) {
      if (!t.withPrevious) continue;
      double ours = reporter.ns(t.label + "/lum"), previous = reporter.ns(t.label + "/previous");
      std::string count = t.label.substr(t.label.rfind('/') + 1);
      if (t.label.find("/tree/") != std::string::npos) {
        std::string what = "Class-path walk in process, " + count + " archives in folders";
        lumbench::row(what.c_str(), us(ours), "previous walk " + us(previous), ratio(ours, previous),
                      "≤ 0.33 × previous (3 × faster)", ours * 3 <= previous);
      } else {
        std::string what = "Class-path walk in process, " +
                           (t.label.find("/flat/") != std::string::npos
                                ? "one folder of " + count + " entries"
                                : "a chain of " + count + " folders, each holding the next and two links to it");
        lumbench::infoRow(what.c_str(), us(ours), "previous walk " + us(previous), ratio(ours, previous));
      }
    }
  }
  double perArchiveSmall = reporter.ns("BM_Walk/tree/100/lum") / 100;
  double perArchiveLarge = reporter.ns("BM_Walk/tree/700/lum") / 700;
  lumbench::row("Class-path walk growth, per archive 700 vs 100", lumbench::fmt("%.2f µs", perArchiveLarge / 1e3),
                lumbench::fmt("%.2f µs at 100", perArchiveSmall / 1e3), ratio(perArchiveLarge, perArchiveSmall),
                "≤ 1.25 (linear)", perArchiveLarge / perArchiveSmall <= 1.25);
  // The folder's own reading grows too (ext4 hashes and sorts its entries for readdir), and
  // the walk sorts the names: n log n, as the byte order asks.
  double perEntrySmallWalk = reporter.ns("BM_Walk/flat/1000/lum") / 1000;
  double perEntryLargeWalk = reporter.ns("BM_Walk/flat/10000/lum") / 10000;
  double readdirGrowth = (reporter.ns("BM_Walk/flat/10000/readdir") / 10000) /
                         (reporter.ns("BM_Walk/flat/1000/readdir") / 1000);
  lumbench::infoRow("Class-path walk growth, per entry of one folder 10,000 vs 1,000",
                    lumbench::fmt("%.2f µs", perEntryLargeWalk / 1e3) +
                        lumbench::fmt(" (%.2f µs at 1,000)", perEntrySmallWalk / 1e3),
                    lumbench::fmt("readdir loop grows %.2f", readdirGrowth) +
                        lumbench::fmt(" (%.2f µs per entry at 10,000)",
                                      reporter.ns("BM_Walk/flat/10000/readdir") / 10000 / 1e3),
                    ratio(perEntryLargeWalk, perEntrySmallWalk));
  // Each level's paths pass one more link, which the system resolves on every open and
  // stat: per level, 20 levels cost at most twice what 10 do when the walk is linear in
  // levels (the previous walk's cost grew 3^10-fold).
  double perLevelSmall = reporter.ns("BM_Walk/chain/10/lum") / 10;
  double perLevelLarge = reporter.ns("BM_Walk/chain/20/lum") / 20;
  lumbench::row("Class-path walk growth over a chain of doubled links, per level 20 vs 10",
                lumbench::fmt("%.2f µs", perLevelLarge / 1e3), lumbench::fmt("%.2f µs at 10", perLevelSmall / 1e3),
                ratio(perLevelLarge, perLevelSmall), "≤ 2 (linear in levels and path depth)",
                perLevelLarge / perLevelSmall <= 2);

  for (int entries : kEntryCounts) {
    std::string suffix = "/" + std::to_string(entries);
    double ours = reporter.ns("BM_List/lum" + suffix);
    double plain = reporter.ns("BM_List/plain" + suffix);
    std::string what = "Directory listing, " + std::to_string(entries) + " entries";
    lumbench::row(what.c_str(), us(ours), "readdir+stat " + us(plain), ratio(ours, plain), "≤ 1.5 × plain loop",
                  ours / plain <= 1.5);
  }
  double perEntrySmall = reporter.ns("BM_List/lum/1000") / 1000;
  double perEntryLarge = reporter.ns("BM_List/lum/10000") / 10000;
  double plainGrowth = (reporter.ns("BM_List/plain/10000") / 10000) / (reporter.ns("BM_List/plain/1000") / 1000);
  lumbench::row("Directory listing growth, per entry 10,000 vs 1,000", lumbench::fmt("%.0f ns", perEntryLarge),
                lumbench::fmt("%.0f ns at 1,000", perEntrySmall) + lumbench::fmt(" (plain loop grows %.2f)", plainGrowth),
                ratio(perEntryLarge, perEntrySmall), "≤ 1.25 (linear)", perEntryLarge / perEntrySmall <= 1.25);
  return 0;
}
