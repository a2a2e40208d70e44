// The class-path walk and the directory listing beneath it.
//
// Walk: initPathHelper over extension trees of 100 and 700 archives in nested folders,
// against `find -L DIR -name '*.jar'` over the same tree. find is a program, so both are
// timed as processes (lum_bench_walk runs the walk and prints the class path), started in
// alternation; the same over an empty directory gives each program's start-up, and the
// walk alone, in process, is reported beside them.
// Listing: LumLib::DirectoryListing over 1,000 and 10,000 entries against a plain
// opendir/readdir/stat loop, both in process.

#include <dirent.h>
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

std::string root;

void makeFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || close(fd) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void makeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) {
    std::perror(path.c_str());
    std::exit(1);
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

// entries - 2 files, so that with "." and ".." the listing has entries names.
std::string flatDirectory(int entries) {
  std::string dir = root + "/l" + std::to_string(entries);
  makeDir(dir);
  char name[32];
  for (int i = 0; i < entries - 2; ++i) {
    std::snprintf(name, sizeof name, "/f%05d", i);
    makeFile(dir + name);
  }
  return dir;
}

std::string treeFor(const char* kind, int64_t count) { return root + "/" + kind + std::to_string(count); }

void BM_Walk_lum(benchmark::State& state) {
  std::string dir = treeFor("w", state.range(0));
  static char classPath[kClassPathSize];
  for (auto _ : state) {
    classPath[0] = '\0';
    if (initPathHelper(dir.c_str(), classPath, kClassPathSize) != 0) {
      state.SkipWithError("the class path did not hold the tree");
      break;
    }
    benchmark::DoNotOptimize(classPath);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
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

// Wall time of one run of argv with its output discarded.
double runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double t0 = lumbench::monotonicNs();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double t1 = lumbench::monotonicNs();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s failed\n", args[0]);
    std::exit(1);
  }
  return t1 - t0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What a command prints, for checking that the walk and find name the same archives.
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

struct ProcessFigures {
  double walkNs;
  double findNs;
};

// Median wall times of the two programs over dir, run in alternation after a warm-up.
ProcessFigures timeProcesses(const std::string& walker, const std::string& dir) {
  std::vector<std::string> walk = {walker, dir};
  std::vector<std::string> find = {"find", "-L", dir, "-name", "*.jar"};
  for (int i = 0; i < 10; ++i) {
    runProcess(walk);
    runProcess(find);
  }
  std::vector<double> walkTimes, findTimes;
  for (int i = 0; i < 200; ++i) {
    if (i % 2) {
      walkTimes.push_back(runProcess(walk));
      findTimes.push_back(runProcess(find));
    } else {
      findTimes.push_back(runProcess(find));
      walkTimes.push_back(runProcess(walk));
    }
  }
  return {median(walkTimes), median(findTimes)};
}

void removeTree() {
  std::string command = "rm -rf '" + root + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "bench: could not remove %s\n", root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The walker sits beside this program.
  std::string self = argv[0];
  std::string walker = self.substr(0, self.find_last_of('/') + 1) + "lum_bench_walk";
  if (access(walker.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench: no %s\n", walker.c_str());
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lcpXXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  root = buffer.data();

  for (int archives : kArchiveCounts) {
    std::string dir = extensionTree(archives);
    // The same archives both ways, and all of them within the class path's size.
    std::string walked = output("'" + walker + "' '" + dir + "'");
    std::string found = output("find -L '" + dir + "' -name '*.jar'");
    if (countOf(walked, ':') != static_cast<size_t>(archives) || countOf(found, '\n') != static_cast<size_t>(archives)) {
      std::fprintf(stderr, "bench: walk and find disagree over %s\n", dir.c_str());
      removeTree();
      return 1;
    }
    benchmark::RegisterBenchmark("BM_Walk/lum", BM_Walk_lum)->Arg(archives);
  }
  for (int entries : kEntryCounts) {
    flatDirectory(entries);
    benchmark::RegisterBenchmark("BM_List/lum", BM_List_lum)->Arg(entries);
    benchmark::RegisterBenchmark("BM_List/plain", BM_List_plain)->Arg(entries);
  }

  lumbench::MedianReporter reporter;
  lumbench::runBenchmarks(argc, argv, reporter);

  // Each program's start-up alone: the same run over an empty directory.
  std::string empty = root + "/empty";
  makeDir(empty);
  ProcessFigures startup = timeProcesses(walker, empty);
  std::vector<ProcessFigures> processes;
  for (int archives : kArchiveCounts) processes.push_back(timeProcesses(walker, treeFor("w", archives)));
  removeTree();

  auto us = [](double ns) { return lumbench::fmt("%.0f µs", ns / 1e3); };
  for (size_t i = 0; i < processes.size(); ++i) {
    int archives = kArchiveCounts[i];
    const ProcessFigures& p = processes[i];
    double inProcess = reporter.ns("BM_Walk/lum/" + std::to_string(archives));
    std::string what = "Class-path walk, " + std::to_string(archives) + " archives, both as processes";
    lumbench::row(what.c_str(), us(p.walkNs), "find -L " + us(p.findNs), lumbench::fmt("%.2f", p.walkNs / p.findNs),
                  "≤ 1.0 × find", p.walkNs <= p.findNs);
    double walkNet = p.walkNs - startup.walkNs, findNet = p.findNs - startup.findNs;
    what = "Class-path walk, " + std::to_string(archives) + " archives, net of each program's start-up";
    lumbench::infoRow(what.c_str(), us(walkNet) + " (in process " + us(inProcess) + ")", "find -L " + us(findNet),
                      lumbench::fmt("%.2f", walkNet / findNet));
  }
  lumbench::infoRow("Start-up alone (both programs over an empty directory)", us(startup.walkNs),
                    "find -L " + us(startup.findNs), lumbench::fmt("%.2f", startup.walkNs / startup.findNs));
  double perArchiveSmall = reporter.ns("BM_Walk/lum/100") / 100;
  double perArchiveLarge = reporter.ns("BM_Walk/lum/700") / 700;
  lumbench::row("Class-path walk growth, per archive 700 vs 100", lumbench::fmt("%.2f µs", perArchiveLarge / 1e3),
                lumbench::fmt("%.2f µs at 100", perArchiveSmall / 1e3),
                lumbench::fmt("%.2f", perArchiveLarge / perArchiveSmall), "≤ 1.25 (linear)",
                perArchiveLarge / perArchiveSmall <= 1.25);

  for (int entries : kEntryCounts) {
    std::string suffix = "/" + std::to_string(entries);
    double ours = reporter.ns("BM_List/lum" + suffix);
    double plain = reporter.ns("BM_List/plain" + suffix);
    std::string what = "Directory listing, " + std::to_string(entries) + " entries";
    lumbench::row(what.c_str(), us(ours), "readdir+stat " + us(plain), lumbench::fmt("%.2f", ours / plain),
                  "≤ 1.5 × plain loop", ours / plain <= 1.5);
  }
  double perEntrySmall = reporter.ns("BM_List/lum/1000") / 1000;
  double perEntryLarge = reporter.ns("BM_List/lum/10000") / 10000;
  double plainGrowth = (reporter.ns("BM_List/plain/10000") / 10000) / (reporter.ns("BM_List/plain/1000") / 1000);
  lumbench::row("Directory listing growth, per entry 10,000 vs 1,000", lumbench::fmt("%.0f ns", perEntryLarge),
                lumbench::fmt("%.0f ns at 1,000", perEntrySmall) + lumbench::fmt(" (plain loop grows %.2f)", plainGrowth),
                lumbench::fmt("%.2f", perEntryLarge / perEntrySmall), "≤ 1.25 (linear)",
                perEntryLarge / perEntrySmall <= 1.25);
  return 0;
}
