// Spill files and private writes: where they go, their modes, and the refusals that keep another
// local user from steering a write through the shared temporary directory.
#include "ulvano/commands/delivery/spill.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "commands/delivery/temporary_dir_fixture.h"

namespace ulvano::delivery {
namespace {

namespace fs = std::filesystem;

using spillTest = temporaryDirTest;

// The spill directory's path as an answer that goes there opens it, after the checks before
// sending.
std::string opened() {
  spillPlace place;
  place.prepare();
  return place.open().path();
}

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

// The umask may narrow what is made, but the owner's own rights stay: a spill directory its owner
// cannot write would lose every answer after it was paid for.
TEST_F(spillTest, makesADirectoryOfMode0700WhateverTheUmask) {
  for (mode_t mask : {022, 0277, 0777}) {
    SCOPED_TRACE(mask);
    fs::remove_all(spillDir());
    umask(mask);
    EXPECT_EQ(opened(), spillDir());
    EXPECT_EQ(modeOf(spillDir()), 0700u);
    EXPECT_TRUE(fs::is_empty(spillDir()));
  }
}

// Before sending nothing is made: neither the spill directory nor a missing temporary directory.
// An answer that goes there makes both.
TEST_F(spillTest, madeOnlyWhenAnAnswerGoesThere) {
  const std::string missing = tmp.path() + "/missing/tmp";
  for (const std::string& tmpdir : {tmp.path(), missing}) {
    SCOPED_TRACE(tmpdir);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    spillPlace place;
    place.prepare();
    EXPECT_FALSE(place.isOpen());
    EXPECT_FALSE(fs::exists(tmpdir + "/ulvano"));
    EXPECT_EQ(place.open().path(), tmpdir + "/ulvano");
    EXPECT_EQ(modeOf(tmpdir + "/ulvano"), 0700u);
  }
}

// The temporary directory is held from before sending: a directory put in place of the spill
// directory by another user meanwhile is refused, and one renamed away is never written into.
TEST_F(spillTest, aDirectoryPutInPlaceAfterTheChecksIsRefused) {
  spillPlace place;
  place.prepare();
  ASSERT_EQ(mkdir(spillDir().c_str(), 0777), 0);
  ASSERT_EQ(chmod(spillDir().c_str(), 0777), 0);
  EXPECT_EQ(messageOf([&] { place.open(); }),
            "refusing the spill directory " + spillDir() + ": group or others can write to it");
}

TEST_F(spillTest, usesAnOwnDirectoryWithMode0755Unchanged) {
  ASSERT_EQ(mkdir(spillDir().c_str(), 0755), 0);
  EXPECT_EQ(opened(), spillDir());
  EXPECT_EQ(modeOf(spillDir()), 0755u);
}

TEST_F(spillTest, acceptsTMPDIRThatIsALink) {
  const std::string real = tmp.path() + "/real";
  fs::create_directory(real);
  fs::create_directory_symlink(real, tmp.path() + "/link");
  setenv("TMPDIR", (tmp.path() + "/link").c_str(), 1);
  EXPECT_EQ(opened(), tmp.path() + "/link/ulvano");
  EXPECT_TRUE(fs::is_directory(real + "/ulvano"));
}

TEST_F(spillTest, refusesADirectoryOthersCouldHavePrepared) {
  const std::string elsewhere = tmp.path() + "/elsewhere";
  fs::create_directory(elsewhere);
  const std::string shared = tmp.path() + "/shared";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string refusal;
  };
  const std::string spill = "refusing the spill directory " + spillDir() + ": ";
  const Case cases[] = {
      {"symbolic link", [&] { fs::create_directory_symlink(elsewhere, spillDir()); }, spill + "it is a symbolic link"},
      {"dangling link", [&] { fs::create_directory_symlink(tmp.path() + "/none", spillDir()); },
       spill + "it is a symbolic link"},
      {"group-writable",
       [&] {
         fs::create_directory(spillDir());
         chmod(spillDir().c_str(), 0770);
       },
       spill + "group or others can write to it"},
      {"world-writable",
       [&] {
         fs::create_directory(spillDir());
         chmod(spillDir().c_str(), 01777);
       },
       spill + "group or others can write to it"},
      {"closed to its owner",
       [&] {
         fs::create_directory(spillDir());
         chmod(spillDir().c_str(), 0500);
       },
       spill + "its owner cannot write to it"},
      // Anyone could rename the spill directory away and put one of theirs in its place.
      {"in a temporary directory anyone can write to, not sticky",
       [&] {
         fs::create_directory(shared);
         chmod(shared.c_str(), 0777);
         setenv("TMPDIR", shared.c_str(), 1);
       },
       "refusing the temporary directory " + shared + ": anyone can write to it and it is not sticky"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(spillDir());
    setenv("TMPDIR", tmp.path().c_str(), 1);
    c.prepare();
    EXPECT_EQ(messageOf([&] { opened(); }), c.refusal);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(tmp.path() + "/none"));
  }
  chmod(spillDir().c_str(), 0700);
  // A sticky one is what /tmp is.
  chmod(shared.c_str(), 01777);
  setenv("TMPDIR", shared.c_str(), 1);
  EXPECT_EQ(opened(), shared + "/ulvano");
}

TEST_F(spillTest, refusesADirectoryOfAnotherUser) {
  ASSERT_EQ(mkdir(spillDir().c_str(), 0700), 0);
  if (chown(spillDir().c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "giving a directory away needs root";
  EXPECT_EQ(messageOf([] { opened(); }), "refusing the spill directory " + spillDir() +
                                             ": it belongs to another user; set TMPDIR to a directory of your own");
}

TEST_F(spillTest, failsWhereAFileStandsInPlaceOfADirectory) {
  // The spill directory itself, then TMPDIR naming a file.
  std::ofstream(spillDir()) << "x";
  EXPECT_EQ(messageOf([] { opened(); }), "mkdir " + spillDir() + ": not a directory");
  const std::string file = tmp.path() + "/file";
  std::ofstream(file) << "x";
  setenv("TMPDIR", file.c_str(), 1);
  EXPECT_EQ(messageOf([] { opened(); }), "mkdir " + file + ": not a directory");
}

}  // namespace
}  // namespace ulvano::delivery
