// A file only its owner can read (mode 0600) that has no name until it is given one, so that no
// one sees it half written and a run that ends first leaves nothing behind. Where the file system
// cannot make a file without a name, a stand-in name ".ulvano-PID-N.tmp" is used and removed on
// the way out; the next file made in that directory removes the stand-ins of this user's that a
// run killed meanwhile left behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ulvano/base/files/directory.h"

namespace ulvano::files {

class privateFile {
 public:
  // Whether the file starts without a name where the file system allows it, or always with a
  // stand-in name (which tests use to see the stand-ins).
  enum class start { unnamed, standIn };

  privateFile() = default;
  ~privateFile();
  privateFile(privateFile&& other) noexcept;
  privateFile& operator=(privateFile&& other) noexcept;
  privateFile(const privateFile&) = delete;
  privateFile& operator=(const privateFile&) = delete;

  // Makes the file in dir; failures name shownAs, the path the user will know it by.
  void create(const directory& dir, const std::string& shownAs, start how = start::unnamed);
  bool isOpen() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

  // Appends; throws "write SHOWN: reason".
  void write(std::string_view piece);
  // The bytes from begin to end, read back.
  std::string read(std::uint64_t begin, std::uint64_t end) const;
  // For a file used as a table of fixed records: n bytes at offset into to, and piece written at
  // offset, over what stands there or past the end.
  void readAt(std::uint64_t offset, void* to, std::size_t n) const;
  void writeAt(std::uint64_t offset, std::string_view piece);
  // Writes the whole file to fd, which path names in failures.
  void copyTo(int fd, const std::string& path) const;
  // Appends the whole file to another.
  void copyTo(privateFile& other) const;

  // Gives the file the name in dir, which must be on the same file system; false when the name
  // is taken. Throws "link PATH: reason".
  bool link(const directory& dir, const std::string& name);
  // Gives the file the name in dir in place of whatever stands there, in one step. Throws
  // "rename PATH: reason", and the file keeps what name it had.
  void replace(const directory& dir, const std::string& name);

 private:
  void close();
  void keepStandIn(const directory& dir, std::string name);
  // Removes the stand-in name, if there is one.
  void dropStandIn();

  int fd_ = -1;
  int standInDir_ = -1;  // where the stand-in name is, while there is one
  std::string standIn_;  // the stand-in name
  std::string shownAs_;
  std::uint64_t size_ = 0;
};

// Writes everything or throws "write PATH: reason".
void writeAll(int fd, const std::string& path, std::string_view data);

// Reads n bytes at offset into to, or throws "read PATH: reason" (a file that ends first is an
// I/O error).
void readAllAt(int fd, const std::string& path, std::uint64_t offset, void* to, std::size_t n);

}  // namespace ulvano::files
