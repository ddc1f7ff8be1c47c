// What the fuzz targets assert beyond "no crash": a broken property stops the run like a crash,
// so that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ulvano/base/text/line.h"

namespace ulvano::fuzz {

[[noreturn]] inline void fault(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size() > 2000 ? 2000 : detail.size()), detail.data());
  std::abort();
}

inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) fault(what, detail);
}

// Standard error as the program writes it: whole lines, none holding a control byte, a NUL or a
// C1 control character, each beginning "ulvano: ".
inline void requireCleanLines(std::string_view err) {
  if (err.empty()) return;
  require(err.back() == '\n', "standard error ends inside a line", err);
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = err.find('\n', start);
    const std::string_view line = err.substr(start, end - start);
    require(line.starts_with("ulvano: "), "a line of standard error without its prefix", line);
    require(text::oneLine(line) == line, "a line of standard error holds a control character", line);
    start = end + 1;
  }
}

// The text shows in the line as oneLine makes it: whole, not cut short.
inline void requireShown(std::string_view line, std::string_view text, std::string_view what) {
  if (text.empty()) return;
  require(line.find(text::oneLine(text)) != std::string_view::npos, what, line);
}

}  // namespace ulvano::fuzz
