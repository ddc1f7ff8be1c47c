// A scratch directory for the fuzz targets that write files. It becomes the working directory
// and TMPDIR, so that relative paths and spill files land in it, and it is emptied after every
// input that left something behind. libFuzzer writes crash files to the working directory
// unless -artifact_prefix says otherwise, so give it one (scripts/fuzz does).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace ulvano::fuzz {

class scratchDir {
 public:
  scratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ulvano-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    if (::chdir(path_.c_str()) != 0) std::abort();
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~scratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  // Empties the directory, but for the files named here, which are written anew when missing or
  // changed.
  using file = std::pair<const char*, const char*>;  // name and text
  void reset(std::span<const file> keep) {
    std::error_code error;
    std::size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
      const std::string name = entry.path().filename().string();
      bool wanted = false;
      for (const auto& [keptName, text] : keep)
        if (name == keptName && entry.is_regular_file(error) && entry.file_size(error) == std::string_view(text).size())
          wanted = true;
      if (wanted)
        ++kept;
      else
        std::filesystem::remove_all(entry.path(), error);
    }
    if (kept == keep.size()) return;
    for (const auto& [keptName, text] : keep) {
      FILE* file = std::fopen((path_ / keptName).c_str(), "wb");
      if (file == nullptr) std::abort();
      std::fwrite(std::string_view(text).data(), 1, std::string_view(text).size(), file);
      std::fclose(file);
    }
  }

  // A path that stays inside: relative, and never stepping up.
  static bool inside(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (const auto& part : std::filesystem::path(path))
      if (part == "..") return false;
    return true;
  }

 private:
  std::filesystem::path path_;
};

// The scratch directory goes in memory where there is a memory file system (see memory_scratch.cpp).
inline void preferMemory() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) ::setenv("TMPDIR", "/dev/shm", 1);
}

// The one scratch directory of a fuzz target's process, made on first use: call it from
// LLVMFuzzerInitialize, before the fuzzer reads its corpus.
inline scratchDir& sharedScratch() {
  static scratchDir dir;
  return dir;
}

}  // namespace ulvano::fuzz
