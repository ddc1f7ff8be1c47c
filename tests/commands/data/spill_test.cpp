// Spill files and private writes: where they go, their modes, and the refusals that keep another
// local user from steering a write through the shared temporary directory.
#include "ulvano/commands/data/spill.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "commands/data/temporary_dir_fixture.h"

namespace ulvano::data {
namespace {

namespace fs = std::filesystem;

using spillTest = temporaryDirTest;

TEST_F(spillTest, directoryJoinsTMPDIRWithUlvano) {
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, "/tmp/ulvano"},
      {"", "/tmp/ulvano"},
      {"/var/tmp/", "/var/tmp/ulvano"},
      {"/var//tmp/./x/../", "/var/tmp/ulvano"},
      {"/..", "/ulvano"},
      {"rel/dir", "rel/dir/ulvano"},
      {"./a/../../b", "../b/ulvano"},
  };
  for (const auto& [tmpdir, want] : cases) {
    if (tmpdir)
      setenv("TMPDIR", tmpdir, 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(spillDirectory(), want) << (tmpdir ? tmpdir : "(unset)");
  }
}

TEST(matchesSpillName, wholeIdOfLettersDigitsAndHyphens) {
  const std::string longest(64, 'a');
  EXPECT_TRUE(matchesSpillName(longest));
  EXPECT_TRUE(matchesSpillName("r-1"));
  EXPECT_TRUE(matchesSpillName("-"));
  for (const std::string& id :
       {longest + "a", std::string(), std::string("a.b"), std::string("a_b"), std::string("a/b"), std::string("a b"),
        std::string("caf\xC3\xA9"), std::string("r-1\n"), std::string("..")})
    EXPECT_FALSE(matchesSpillName(id)) << id;
}

TEST_F(spillTest, makesAPrivateDirectoryOnlyWhenAsked) {
  checkSpillDirectory();
  EXPECT_FALSE(fs::exists(spillDir()));
  EXPECT_EQ(usableSpillDirectory(), spillDir());
  EXPECT_EQ(modeOf(spillDir()), 0700u);
  EXPECT_TRUE(fs::is_empty(spillDir()));
}

TEST_F(spillTest, usesAnOwnDirectoryWithMode0755Unchanged) {
  ASSERT_EQ(mkdir(spillDir().c_str(), 0755), 0);
  checkSpillDirectory();
  EXPECT_EQ(usableSpillDirectory(), spillDir());
  EXPECT_EQ(modeOf(spillDir()), 0755u);
}

TEST_F(spillTest, acceptsTMPDIRThatIsALink) {
  const std::string real = tmp.path() + "/real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, tmp.path() + "/link");
  setenv("TMPDIR", (tmp.path() + "/link").c_str(), 1);
  checkSpillDirectory();
  EXPECT_EQ(usableSpillDirectory(), tmp.path() + "/link/ulvano");
  EXPECT_TRUE(fs::is_directory(real + "/ulvano"));
}

TEST_F(spillTest, refusesADirectoryOthersCouldHavePrepared) {
  const std::string elsewhere = tmp.path() + "/elsewhere";
  fs::create_directory(elsewhere);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string reason;
  };
  const Case cases[] = {
      {"symbolic link", [&] { fs::create_directory_symlink(elsewhere, spillDir()); }, "it is a symbolic link"},
      {"dangling link", [&] { fs::create_directory_symlink(tmp.path() + "/none", spillDir()); },
       "it is a symbolic link"},
      {"group-writable",
       [&] {
         fs::create_directory(spillDir());
         chmod(spillDir().c_str(), 0770);
       },
       "group or others can write to it"},
      {"world-writable",
       [&] {
         fs::create_directory(spillDir());
         chmod(spillDir().c_str(), 01777);
       },
       "group or others can write to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(spillDir());
    c.prepare();
    // The check before sending refuses what the making would.
    EXPECT_EQ(messageOf([&] { checkSpillDirectory(); }),
              "refusing the spill directory " + spillDir() + ": " + c.reason);
    EXPECT_EQ(messageOf([&] { usableSpillDirectory(); }),
              "refusing the spill directory " + spillDir() + ": " + c.reason);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(tmp.path() + "/none"));
  }
}

TEST_F(spillTest, refusesADirectoryOfAnotherUser) {
  ASSERT_EQ(mkdir(spillDir().c_str(), 0700), 0);
  if (chown(spillDir().c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "giving a directory away needs root";
  for (const auto& attempt : {checkSpillDirectory, +[] { usableSpillDirectory(); }})
    EXPECT_EQ(messageOf(attempt), "refusing the spill directory " + spillDir() + ": it belongs to another user");
}

TEST_F(spillTest, failsWhereAFileStandsInPlaceOfADirectory) {
  // The spill directory itself, then TMPDIR naming a file.
  std::ofstream(spillDir()) << "x";
  for (const auto& attempt : {checkSpillDirectory, +[] { usableSpillDirectory(); }})
    EXPECT_EQ(messageOf(attempt), "mkdir " + spillDir() + ": not a directory");
  const std::string file = tmp.path() + "/file";
  std::ofstream(file) << "x";
  setenv("TMPDIR", file.c_str(), 1);
  for (const auto& attempt : {checkSpillDirectory, +[] { usableSpillDirectory(); }})
    EXPECT_EQ(messageOf(attempt), "mkdir " + file + ": not a directory");
}

TEST_F(spillTest, writePrivateReplacesContentsAndMode) {
  const std::string path = tmp.path() + "/out.json";
  std::ofstream(path) << std::string(1000, 'x');
  chmod(path.c_str(), 0644);
  writePrivate(path, "{\"a\":1}\n");
  EXPECT_EQ(contents(path), "{\"a\":1}\n");
  EXPECT_EQ(modeOf(path), 0600u);

  umask(077);
  const std::string fresh = tmp.path() + "/fresh.json";
  writePrivate(fresh, "");
  EXPECT_EQ(modeOf(fresh), 0600u);
}

TEST_F(spillTest, writePrivateNamesTheOperationAndPath) {
  const std::string path = tmp.path() + "/missing/out.json";
  EXPECT_EQ(messageOf([&] { writePrivate(path, "x"); }), "open " + path + ": no such file or directory");
  EXPECT_FALSE(fs::exists(tmp.path() + "/missing"));
}

TEST_F(spillTest, aLinkIsFollowedOnlyWhenTheUserNamedIt) {
  const std::string target = tmp.path() + "/precious";
  const std::string link = tmp.path() + "/link.json";
  std::ofstream(target) << "precious";
  chmod(target.c_str(), 0644);
  fs::create_symlink(target, link);

  EXPECT_THROW(writePrivate(link, "answer", links::refuse), std::runtime_error);
  EXPECT_EQ(contents(target), "precious");
  EXPECT_EQ(modeOf(target), 0644u);

  writePrivate(link, "answer", links::follow);
  EXPECT_EQ(contents(target), "answer");
}

}  // namespace
}  // namespace ulvano::data
