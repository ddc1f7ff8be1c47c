// The wording of file-system failures.
#include "ulvano/base/files/errors.h"

#include <cstring>

namespace ulvano::files {

std::string reason(int code) {
  std::string text = std::strerror(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::runtime_error fileError(std::string_view operation, const std::string& path, int code) {
  return std::runtime_error(std::string(operation) + " " + path + ": " + reason(code));
}

}  // namespace ulvano::files
