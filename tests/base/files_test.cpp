// Private files and held directories: a file made in a directory held open stays there whatever
// is renamed meanwhile, and the stand-in names used where a file cannot start without a name are
// told apart and cleared up by the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/process.h"
#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/files/paths.h"
#include "ulvano/base/files/private_file.h"

namespace ulvano::files {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(paths, directoryAndNameOfAPath) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"a.json", ".", "a.json"},    {"/a.json", "/", "a.json"}, {"d/a.json", "d", "a.json"},
      {"d//a.json", "d", "a.json"}, {"/d/e/", "/d/e", ""},      {"//a", "/", "a"},
  };
  for (const auto& [path, dir, name] : cases) {
    EXPECT_EQ(directoryOf(path), dir) << path;
    EXPECT_EQ(nameOf(path), name) << path;
  }
}

TEST(fileError, wordsTheReasonInLowerCase) {
  EXPECT_STREQ(fileError("open", "/x", ENOENT).what(), "open /x: no such file or directory");
  EXPECT_EQ(reason(ENOSPC), "no space left on device");
}

// A directory renamed away and replaced while it is held: what is named through the held one lands
// in the directory that was checked, not in the one put in its place.
TEST(directory, aHeldDirectoryIsNotSwappedForAnother) {
  test::tempDir tmp;
  const std::string path = tmp.path() + "/spill";
  fs::create_directory(path);
  const directory held = openDirectory(path, "open", path);
  privateFile file;
  file.create(held, path);
  file.write("answer");
  fs::rename(path, tmp.path() + "/gone");
  fs::create_directory(path);
  ASSERT_TRUE(file.link(held, "a.json"));
  EXPECT_EQ(contents(tmp.path() + "/gone/a.json"), "answer");
  EXPECT_TRUE(fs::is_empty(path));
}

TEST(privateFile, aNameThatIsTakenIsLeftAloneOrReplacedWhole) {
  test::tempDir tmp;
  const directory dir = openDirectory(tmp.path(), "open", tmp.path());
  for (const auto how : {privateFile::start::unnamed, privateFile::start::standIn}) {
    std::ofstream(tmp.path() + "/a.json") << "old";
    privateFile file;
    file.create(dir, tmp.path() + "/a.json", how);
    file.write("new");
    EXPECT_FALSE(file.link(dir, "a.json"));
    EXPECT_EQ(contents(tmp.path() + "/a.json"), "old");
    file.replace(dir, "a.json");
    EXPECT_EQ(contents(tmp.path() + "/a.json"), "new");
    EXPECT_EQ(fs::status(tmp.path() + "/a.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"a.json"});
  }
}

// Where a file cannot start without a name, its stand-in says which run made it, so that a later
// run can tell one that a killed run left behind from one still in use, and clear it up.
TEST(privateFile, aStandInLeftByAnEndedRunIsRemovedByTheNext) {
  test::tempDir tmp;
  const directory dir = openDirectory(tmp.path(), "open", tmp.path());
  const std::string ended = ".ulvano-" + std::to_string(endedProcess()) + "-7.tmp";
  const std::string running = ".ulvano-" + std::to_string(getppid()) + "-7.tmp";
  const std::string older = ".ulvano-12345.tmp";  // not one of these: left alone
  for (const std::string& name : {ended, running, older}) std::ofstream(tmp.path() + "/" + name) << "x";
  std::string othersEnded;
  if (geteuid() == 0) {
    othersEnded = ".ulvano-" + std::to_string(endedProcess()) + "-8.tmp";
    std::ofstream(tmp.path() + "/" + othersEnded) << "x";
    ASSERT_EQ(chown((tmp.path() + "/" + othersEnded).c_str(), 61302, 61302), 0);
  }

  {
    privateFile file;
    file.create(dir, tmp.path() + "/a.json", privateFile::start::standIn);
    std::vector<std::string> names = namesIn(tmp.path());
    EXPECT_EQ(std::count(names.begin(), names.end(), ended), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), running), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), older), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), othersEnded), othersEnded.empty() ? 0 : 1);
    const std::string own = ".ulvano-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(own, 0) == 0; }), 1);
  }
  // Its own goes with it.
  std::vector<std::string> left = {older, running};
  if (!othersEnded.empty()) left.push_back(othersEnded);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(namesIn(tmp.path()), left);
}

}  // namespace
}  // namespace ulvano::files
