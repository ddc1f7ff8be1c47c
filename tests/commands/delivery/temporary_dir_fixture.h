// A test fixture whose TMPDIR is a fresh directory, so that spill files land where the test can
// see them, and whose state directory is one beside it, so that rescued answers do too; with the
// small file helpers the spill and delivery tests share, and an answer in hand.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/scoped_env.h"
#include "ulvano/http/answer.h"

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

inline http::answer answerOf(int status, std::string_view body,
                             std::vector<std::pair<std::string, std::string>> header = {}) {
  http::answer a;
  a.status = status;
  for (auto& [name, value] : header) a.header.add(name, value);
  a.body.assign(body);
  return a;
}

}  // namespace ulvano::delivery
