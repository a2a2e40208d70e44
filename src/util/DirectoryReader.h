#ifndef LUM_UTIL_DIRECTORYREADER_H
#define LUM_UTIL_DIRECTORYREADER_H

// The class-path walk's own way of reading a directory: every name at once with the type
// the directory record reports, sorted in byte order, and the directory's identity. The
// public listing examines every entry it hands out (size, times, directory-ness); the walk
// needs only names and directory-ness, which the record tells for all but symbolic links.
// Not exported.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lum {

enum class EntryKind : unsigned char {
  kDirectory,  // a directory itself, not a link to one
  kRegular,    // a regular file itself
  kOther,      // a FIFO, socket or device: neither a directory nor a regular file
  kUnknown,    // a symbolic link or a type not reported: only an examination tells
};

// Where entry kinds come from: the directory records, or nowhere (every entry is
// kUnknown), as on systems whose records carry no type.
enum class EntryTypes { kReported, kExamined };

// The names of the directories on the way down, each directory's block above its parent's,
// so that a depth-first walk reuses the same storage at every level.
class NameStack {
 public:
  size_t size() const { return entries_.size(); }
  const char* name(size_t i) const { return text_.data() + entries_[i].offset; }
  size_t length(size_t i) const { return entries_[i].length; }
  EntryKind kind(size_t i) const { return entries_[i].kind; }
  // Drops the names from index `from` on.
  void truncate(size_t from);

 private:
  friend class DirectoryReader;
  struct Entry {
    uint64_t prefix;  // the name's first 8 bytes, big-endian, zero-padded: orders as strcmp
    size_t offset;    // into text_, which may move while a block is read
    uint32_t length;
    EntryKind kind;
  };
  std::vector<char> text_;
  std::vector<Entry> entries_;
  std::unique_ptr<char[]> records_;  // a batch of the system's directory records
};

// One directory, opened and then read once: an open, an fstat, the reads and a close.
// Holds a descriptor from open() until readInto() or its destruction.
class DirectoryReader {
 public:
  DirectoryReader() = default;
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // Opens path as a directory, without waiting whatever stands there; false when it
  // cannot be opened or read as one.
  bool open(const char* path);
  // The opened directory's identity.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // Puts every name but "." and ".." on top of names, in byte order (strcmp), and closes
  // the directory. A read error ends the names where it happened. Throws std::bad_alloc,
  // also when the system could not allocate the directory's stream.
  void readInto(NameStack& names, EntryTypes types);

 private:
  void close();

  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace lum

#endif
