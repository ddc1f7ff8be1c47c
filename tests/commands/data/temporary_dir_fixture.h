// A test fixture whose TMPDIR is a fresh directory, so that spill files land where the test can
// see them; with the small file helpers the spill and delivery tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/process.h"

namespace ulvano::data {

class temporaryDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::string spillDir() const { return tmp.path() + "/ulvano"; }

  test::tempDir tmp;

 private:
  std::optional<std::string> saved_;
  mode_t oldMask_ = 0;
};

inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The message of the failure f throws; empty when it succeeds.
inline std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace ulvano::data
