// A test fixture whose TMPDIR is a fresh directory, so that spill files land where the test can
// see them, and whose state directory is one beside it, so that rescued answers do too; with the
// small file helpers the spill and delivery tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "support/process.h"
#include "support/scoped_env.h"

namespace ulvano::delivery {

class temporaryDirTest : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = umask(022); }
  void TearDown() override { umask(oldMask_); }
  std::string spillDir() const { return tmp.path() + "/ulvano"; }
  std::string rescueDir() const { return state.path() + "/ulvano/rescued"; }

  test::tempDir tmp;
  test::tempDir state;

 private:
  test::scopedEnv tmpdir_{"TMPDIR", tmp.path()};
  test::scopedEnv stateHome_{"XDG_STATE_HOME", state.path()};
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

}  // namespace ulvano::delivery
