// The file a finished answer's body goes to while it arrives. It has no name until the whole body
// has arrived and has been read as one JSON object, so a body that breaks off, is refused or is
// interrupted leaves nothing behind. Where the file system cannot make a file without a name, a
// temporary name stands in and is removed on the way out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ulvano/commands/data/answer_body.h"

namespace ulvano::data {

class answerFile {
 public:
  answerFile() = default;
  ~answerFile();
  answerFile(const answerFile&) = delete;
  answerFile& operator=(const answerFile&) = delete;

  // Makes the file, with mode 0600, in dir; failures name shownAs, the path the user will know it by.
  void open(const std::string& dir, const std::string& shownAs);
  bool isOpen() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

  // Appends; throws "write SHOWN: reason".
  void write(std::string_view piece);
  // The bytes of a span, read back.
  std::string read(bodySpan span) const;
  // Writes the whole file to fd, which path names in failures.
  void copyTo(int fd, const std::string& path) const;

  // Gives the file the name path; false when the name is taken.
  bool link(const std::string& path);
  // Gives the file the name path in place of what is there, in one step.
  void replace(const std::string& path);

 private:
  int fd_ = -1;
  std::string temporary_;  // the stand-in name, while there is one
  std::string shownAs_;
  std::uint64_t size_ = 0;
};

}  // namespace ulvano::data
