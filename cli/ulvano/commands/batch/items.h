// The items of a batch, for tools that read JSON Lines: every element of every answer's
// data.items, one compact JSON value a line, streamed from the answers kept in the out-dir, so
// that no answer is ever held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ulvano::batch {

// Writes the items of each file that next gives (false when there are no more), in that order,
// to path, which is replaced whole once everything is written (mode 0600). Gives how many
// items it wrote.
// The answers are read a piece of pieceSize bytes at a time.
std::int64_t writeItems(const std::string& path, const std::function<bool(std::string& file)>& next,
                        std::size_t pieceSize = 1u << 20);

// Fails as writeItems would for the place of path, before anything is paid for: its directory
// must take a new file, and path must not be a directory.
void checkItemsPath(const std::string& path);

}  // namespace ulvano::batch
