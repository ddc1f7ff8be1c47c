// A 128-bit fingerprint of a text (FNV-1a), for telling many texts apart by a small fixed value
// where holding the texts themselves would cost too much memory. Not for secrets: anyone can make
// two texts with one fingerprint on purpose.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace ulvano::text {

struct fingerprint {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  auto operator<=>(const fingerprint&) const = default;
  // 32 lower-case hexadecimal digits.
  std::string hex() const;
};

fingerprint fingerprintOf(std::string_view text);

}  // namespace ulvano::text
