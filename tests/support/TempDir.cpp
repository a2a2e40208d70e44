/*
 * Gives tests scratch files and temporary changes of process state. TempDir owns a directory tree,
 * while ScopedChdir and ScopedEnv save the old value on construction and put it back on
 * destruction. These two and captureFd change state that the whole process shares, so other
 * threads see it as well.
 */
#include "TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace lum::test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "lumtest.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has filled in the name in place; resolving symlinks lets path_ match what the system
  // reports as working directory.
  path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave unreadable folders behind; open them up so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Must come before the increment, which opens this folder to descend. Symlinks are left out
    // because permissions would follow them to their target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::at(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  std::string full = at(relative);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

std::string TempDir::mkdirs(const std::string& relative) const {
  std::string full = at(relative);
  fs::create_directories(full);
  return full;
}

std::string TempDir::symlink(const std::string& target, const std::string& relative) const {
  std::string full = at(relative);
  fs::create_directories(fs::path(full).parent_path());
  // The target is stored as given: it need not exist, and a relative one resolves from the link's
  // own folder.
  fs::create_symlink(target, full);
  return full;
}

ScopedChdir::ScopedChdir(const std::string& dir) : previous_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // Tells a variable that was set but empty from one that was unset.
  hadPrevious_ = old != nullptr;
  if (old) previous_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (hadPrevious_)
    setenv(name_.c_str(), previous_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string captureFd(int fd, void (*fn)(void*), void* arg) {
  // Sends output buffered earlier to the real descriptor, so it is not captured.
  std::fflush(nullptr);
  char name[] = "/tmp/lumcapture.XXXXXX";
  int tmp = mkstemp(name);
  if (tmp < 0) throw std::runtime_error("mkstemp failed");
  // The file lives on through its descriptor and vanishes at the last close.
  unlink(name);
  int saved = dup(fd);
  dup2(tmp, fd);
  fn(arg);
  // Pushes what fn left in stdio buffers into the file before fd is restored.
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  std::string out;
  // fd shared this file offset, so it now stands at the end of the output.
  lseek(tmp, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(tmp, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(tmp);
  return out;
}

}  // namespace lum::test
