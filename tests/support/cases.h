// Helpers of the table tests of the command line: a case's words as one text for the failure
// report, and the message of the usageError that an action throws.
#pragma once

#include <string>
#include <vector>

#include "ulvano/base/failures.h"

namespace ulvano::test {

// [w1][w2]..., so that empty words and blanks show.
inline std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += "[" + w + "]";
  return text;
}

// "<accepted>" when the action throws nothing; any other failure propagates and fails the test.
template <typename Action>
std::string usageMessage(Action&& action) {
  try {
    action();
  } catch (const usageError& e) {
    return e.what();
  }
  return "<accepted>";
}

}  // namespace ulvano::test
