// How the messages word things: a count with its noun, a name quoted so that every character of it
// shows, and a list of parts on one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvano::text {

// "1 credit", "0 items", "40 credits".
std::string plural(std::int64_t count, const std::string& noun);

// "1,234,567": the digits in threes, as the lines of progress show counts.
std::string withCommas(std::int64_t n);

// The name double-quoted with backslash escapes, as the --json member message shows it.
std::string quoted(std::string_view name);

// The parts, with the separator between each two.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace ulvano::text
