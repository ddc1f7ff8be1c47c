// A line of progress that later output replaces, such as standard error shows at a terminal. The
// screen hands one to the command that shows progress where it can draw one, and none where
// standard error is a pipe or a file, which never receives such a line.
#pragma once

#include <string_view>

namespace ulvano::text {

class statusLine {
 public:
  virtual ~statusLine() = default;
  // Shows text in place of the line shown before; empty text takes the line away.
  virtual void show(std::string_view text) = 0;
};

}  // namespace ulvano::text
