// How a failure of the file system is worded everywhere: "OPERATION PATH: reason", with the
// system's reason starting in lower case like every other message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ulvano::files {

// The system's wording of an errno value, starting in lower case.
std::string reason(int code);

// "OPERATION PATH: reason".
std::runtime_error fileError(std::string_view operation, const std::string& path, int code);

}  // namespace ulvano::files
