// FNV-1a over 128 bits: the offset basis and prime of its published definition.
#include "ulvano/base/text/fingerprint.h"

#include <cstdio>

namespace ulvano::text {

namespace {

__extension__ using u128 = unsigned __int128;

constexpr u128 join(std::uint64_t high, std::uint64_t low) { return (static_cast<u128>(high) << 64) | low; }

constexpr u128 offsetBasis = join(0x6c62272e07bb0142ULL, 0x62b821756295c58dULL);
constexpr u128 prime = join(0x0000000001000000ULL, 0x000000000000013bULL);

}  // namespace

fingerprint fingerprintOf(std::string_view text) {
  u128 hash = offsetBasis;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= prime;
  }
  return {static_cast<std::uint64_t>(hash >> 64), static_cast<std::uint64_t>(hash)};
}

std::string fingerprint::hex() const {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return text;
}

}  // namespace ulvano::text
