#ifndef LUM_UTIL_DIRECTORYREADER_H
#define LUM_UTIL_DIRECTORYREADER_H

// The class-path walk's own way of reading a directory: every name at once with the type
// the directory record reports, sorted in byte order, and the directory's identity. The
// public listing examines every entry it hands out (size, times, directory-ness); the walk
// needs only names and directory-ness, which the record tells for all but symbolic links
// (and, on systems whose records carry no type, for none). Not exported.

#include <stdint.h>
#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "util/Compiler.h"
#include "util/DirectoryOpen.h"

// Tests of newer C++ keep these as constants (arrays of them, say).
#if __cplusplus >= 201103L
#define LUM_ENUM_CONSTEXPR constexpr
#else
#define LUM_ENUM_CONSTEXPR
#endif

namespace lum {

// What an entry is, as far as its record tells. A class around the enumeration, so that
// the values are spelt EntryKind::kDirectory and the type EntryKind.
struct EntryKind {
  enum Value {
    kDirectory,  // a directory itself, not a link to one
    kRegular,    // a regular file itself
    kOther,      // a FIFO, socket or device: neither a directory nor a regular file
    kUnknown     // a symbolic link or a type not reported: only an examination tells
  };
  LUM_ENUM_CONSTEXPR EntryKind(Value v) : value(v) {}
  LUM_ENUM_CONSTEXPR operator Value() const { return value; }
  Value value;
};

// Where entry kinds come from: the directory records, or nowhere (every entry is
// kUnknown), as on systems whose records carry no type.
struct EntryTypes {
  enum Value { kReported, kExamined };
  LUM_ENUM_CONSTEXPR EntryTypes(Value v) : value(v) {}
  LUM_ENUM_CONSTEXPR operator Value() const { return value; }
  Value value;
};

// A heap array, released with its owner.
class RecordBuffer {
 public:
  RecordBuffer() : data_(NULL) {}
  ~RecordBuffer() { delete[] data_; }
  char* get() const { return data_; }
  // Throws std::bad_alloc, leaving what was held.
  void allocate(size_t size) {
    char* fresh = new char[size];
    delete[] data_;
    data_ = fresh;
  }

 private:
  char* data_;
  LUM_DISALLOW_COPY(RecordBuffer);
};

// The names of the directories on the way down, each directory's block above its parent's,
// so that a depth-first walk reuses the same storage at every level.
class NameStack {
 public:
  NameStack() {}
  size_t size() const { return entries_.size(); }
  const char* name(size_t i) const { return &text_[0] + entries_[i].offset; }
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
    EntryKind::Value kind;
  };
  struct ByteOrder;
  std::vector<char> text_;
  std::vector<Entry> entries_;
  RecordBuffer records_;  // a batch of the system's directory records
  LUM_DISALLOW_COPY(NameStack);
};

// One directory, opened and then read once: an open, a status, the reads and a close.
// Holds the directory open from open() until readInto() or its destruction.
class DirectoryReader {
 public:
  DirectoryReader() : fd_(-1), device_(0), inode_(0) {}
  ~DirectoryReader();

  // Opens path as a directory, without waiting whatever stands there; false when it
  // cannot be opened or read as one. Throws std::bad_alloc when the system could not
  // allocate the directory's stream.
  bool open(const char* path);
  // The opened directory's identity.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // Puts every name but "." and ".." on top of names, in byte order (strcmp), and closes
  // the directory. A read error ends the names where it happened. Throws std::bad_alloc,
  // also when the system could not allocate the directory's stream.
  void readInto(NameStack& names, EntryTypes types);

 private:
  static void add(NameStack& names, const char* name, EntryKind kind);
  void close();

  int fd_;                        // where the records come from a descriptor
  file::DirectoryStream stream_;  // where they come from a stream of the system's
  dev_t device_;
  ino_t inode_;
  LUM_DISALLOW_COPY(DirectoryReader);
};

}  // namespace lum

#endif
