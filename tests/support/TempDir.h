#ifndef LUM_TESTS_TEMPDIR_H
#define LUM_TESTS_TEMPDIR_H

// A fresh directory per test, removed afterwards, and helpers to lay out files in it.

#include <string>

namespace lum::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string at(const std::string& relative) const;

  // Writes content to relative (creating its parent directories); returns the full path.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string mkdirs(const std::string& relative) const;
  std::string symlink(const std::string& target, const std::string& relative) const;

 private:
  std::string path_;
};

// Makes dir the working directory for the life of the scope.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string previous_;
};

// Sets (or, with a null value, unsets) an environment variable for the life of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string previous_;
  bool hadPrevious_;
};

// Whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// Runs fn with standard output (fd 1) or error (fd 2) captured; returns what was written.
std::string captureFd(int fd, void (*fn)(void*), void* arg);
template <typename F>
std::string capture(int fd, F&& f) {
  return captureFd(fd, [](void* p) { (*static_cast<F*>(p))(); }, &f);
}

}  // namespace lum::test

#endif
