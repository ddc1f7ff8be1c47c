// Spill files and private writes: where they go, their modes, and the refusals that keep another
// local user from steering a write through the shared temporary directory.
#include "ulvano/data/spill.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "temporary_dir_fixture.h"

namespace ulvano::data {
namespace {

namespace fs = std::filesystem;

bool isGeneratedName(const std::string& name) {
  const std::string prefix = "answer-", suffix = ".json";
  if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoull(digits) <= UINT32_MAX;
}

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

TEST_F(spillTest, namesTheFileByRequestIdInAPrivateDirectory) {
  EXPECT_EQ(spillPath("r-1"), spillDir() + "/r-1.json");
  EXPECT_EQ(modeOf(spillDir()), 0700u);
  EXPECT_FALSE(fs::exists(spillDir() + "/r-1.json"));  // created only when written
}

TEST_F(spillTest, generatesANewEmptyFileForAnUnusableId) {
  for (const std::string& id : {std::string(), std::string("a.b"), std::string(65, 'a')}) {
    const std::string path = spillPath(id);
    ASSERT_EQ(fs::path(path).parent_path(), spillDir()) << path;
    EXPECT_TRUE(isGeneratedName(fs::path(path).filename())) << path;
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(modeOf(path), 0600u);
  }
}

TEST_F(spillTest, usesAnOwnDirectoryWithMode0755Unchanged) {
  ASSERT_EQ(mkdir(spillDir().c_str(), 0755), 0);
  EXPECT_EQ(spillPath("r-1"), spillDir() + "/r-1.json");
  EXPECT_EQ(modeOf(spillDir()), 0755u);
}

TEST_F(spillTest, acceptsTMPDIRThatIsALink) {
  const std::string real = tmp.path() + "/real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, tmp.path() + "/link");
  setenv("TMPDIR", (tmp.path() + "/link").c_str(), 1);
  EXPECT_EQ(spillPath("r-1"), tmp.path() + "/link/ulvano/r-1.json");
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
    for (const char* id : {"r-1", ""})
      EXPECT_EQ(messageOf([&] { spillPath(id); }), "refusing the spill directory " + spillDir() + ": " + c.reason);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(tmp.path() + "/none"));
  }
}

TEST_F(spillTest, refusesADirectoryOfAnotherUser) {
  ASSERT_EQ(mkdir(spillDir().c_str(), 0700), 0);
  if (chown(spillDir().c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "giving a directory away needs root";
  EXPECT_EQ(messageOf([] { spillPath("r-1"); }),
            "refusing the spill directory " + spillDir() + ": it belongs to another user");
}

TEST_F(spillTest, failsWhereAFileStandsInPlaceOfTheDirectory) {
  std::ofstream(spillDir()) << "x";
  EXPECT_EQ(messageOf([] { spillPath("r-1"); }), "mkdir " + spillDir() + ": not a directory");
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
