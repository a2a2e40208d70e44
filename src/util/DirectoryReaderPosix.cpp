// Reading a directory for the class-path walk, for POSIX systems.

#ifndef _LARGEFILE64_SOURCE
#define _LARGEFILE64_SOURCE 1  // fstat64
#endif

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "util/DirectoryReader.h"

namespace lum {

namespace {

EntryKind kindOf(const struct dirent* record, EntryTypes types) {
  if (types == EntryTypes::kExamined) return EntryKind::kUnknown;
#ifdef _DIRENT_HAVE_D_TYPE
  switch (record->d_type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
#else
  // No type in the record (QNX among others): every entry is examined.
  (void)record;
  return EntryKind::kUnknown;
#endif
}

}  // namespace

void NameStack::truncate(size_t from) {
  if (from >= entries_.size()) return;
  // erase rather than resize: only shrinking, and no growth code to instantiate (the
  // std:: instantiations over char alone would be exported with the library).
  text_.erase(text_.begin() + static_cast<std::ptrdiff_t>(entries_[from].offset), text_.end());
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(from), entries_.end());
}

DirectoryReader::~DirectoryReader() { close(); }

void DirectoryReader::close() {
  if (dir_) closedir(dir_);
  dir_ = nullptr;
}

bool DirectoryReader::open(const char* path) {
  close();
  if (!path || path[0] == '\0') return false;
  dir_ = opendir(path);
  if (!dir_) return false;
  struct stat64 status;
  if (fstat64(dirfd(dir_), &status) != 0) {
    close();
    return false;
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  return true;
}

void DirectoryReader::readInto(NameStack& names, EntryTypes types) {
  const size_t first = names.entries_.size();
  while (dir_) {
    const struct dirent* record = readdir(dir_);
    if (!record) break;
    const char* name = record->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    const size_t length = std::strlen(name);
    const size_t offset = names.text_.size();
    // Grow the records first, so that a failed growth leaves both vectors as they were;
    // by doubling, as push_back would (a reserve of one more each time is quadratic).
    if (names.entries_.size() == names.entries_.capacity())
      names.entries_.reserve(std::max<size_t>(64, 2 * names.entries_.capacity()));
    names.text_.insert(names.text_.end(), name, name + length + 1);
    names.entries_.push_back({offset, length, kindOf(record, types)});
  }
  close();
  const char* text = names.text_.data();
  std::sort(names.entries_.begin() + static_cast<std::ptrdiff_t>(first), names.entries_.end(),
            [text](const NameStack::Entry& a, const NameStack::Entry& b) {
              return std::strcmp(text + a.offset, text + b.offset) < 0;
            });
}

}  // namespace lum
