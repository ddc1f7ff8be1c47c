// A line of progress that later output replaces, such as standard error shows at a terminal. The
// stream that can show one says so through its buffer, so that a command given only the stream
// finds it there, and a pipe or a file, whose buffer has none, never receives it.
#pragma once

#include <ostream>
#include <string_view>

namespace ulvano::text {

class statusLine {
 public:
  virtual ~statusLine() = default;
  // Shows text in place of the line shown before; empty text takes the line away.
  virtual void show(std::string_view text) = 0;
};

// The status line of out, or nothing where out cannot show one.
statusLine* statusLineOf(std::ostream& out);

}  // namespace ulvano::text
