// A paid answer survives another local user and a broken transfer: the built program against a
// scripted server, as a user runs it. Another user is played by numeric ids that no account has:
// the victim runs through setpriv, and the attacker's files are made by this process and given to
// the attacker's id, which is all the kernel looks at. Those cases need root and are skipped
// without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "commands/delivery/temporary_dir_fixture.h"
#include "support/process.h"
#include "support/scripted_server.h"
#include "ulvano/http/answer.h"

namespace ulvano::delivery {
namespace {

namespace fs = std::filesystem;

constexpr uid_t victimID = 61301;
constexpr uid_t attackerID = 61302;

const std::vector<std::pair<std::string, std::string>> paidHead = {{"X-Router-Cost", "0.025"},
                                                                   {"X-Router-Request-Id", "r-1"}};
const std::string charge = " (charged 25 credits; request r-1)";

// A finished answer of about size bytes.
std::string answerOfSize(std::size_t size) {
  std::string body = R"({"meta":{"requestId":"r-1","credits":25},"data":{"items":[)";
  while (body.size() < size) body += R"({"id":"0123456789","text":"some words"},)";
  body.back() = ']';
  return body + "}}";
}

// The answer, played back once the attack beside the call has run.
test::scriptedReply after(std::function<void()> attack, std::string bytes) {
  test::scriptedReply r;
  r.custom = [attack = std::move(attack), bytes = std::move(bytes)](int fd) {
    attack();
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  };
  return r;
}

uid_t ownerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

// What the attacker makes: a file or a directory of theirs.
void attackerFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(lchown(path.c_str(), attackerID, attackerID), 0);
}

std::vector<std::string> filesUnder(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) found.push_back(fs::relative(entry.path(), dir).string());
  std::sort(found.begin(), found.end());
  return found;
}

// A small file system of its own that fills up, unmounted at the end.
class smallDisk {
 public:
  explicit smallDisk(const std::string& path) : path_(path) {
    fs::create_directories(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  }
  ~smallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Leaves no room at all in the one at path, with a file named filler.
  static void fill(const std::string& path) {
    std::ofstream filler(path + "/filler");
    const std::string block(4096, 'f');
    for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// The kernel's rule that a link in a shared sticky directory is followed only for its owner, on
// for the length of a test (it is on by default on Debian, but not everywhere), as it was after.
class protectedSymlinks {
 public:
  protectedSymlinks() {
    std::ifstream("/proc/sys/fs/protected_symlinks") >> old_;
    if (old_ != "1") std::ofstream("/proc/sys/fs/protected_symlinks") << "1";
    std::string now;
    std::ifstream("/proc/sys/fs/protected_symlinks") >> now;
    on_ = now == "1";
  }
  ~protectedSymlinks() {
    if (!old_.empty() && old_ != "1") std::ofstream("/proc/sys/fs/protected_symlinks") << old_;
  }
  bool on() const { return on_; }

 private:
  std::string old_;
  bool on_ = false;
};

// How a run is made, besides its words.
struct options {
  std::string redirect{};          // shell words after the command, such as ">> FILE"
  std::vector<std::string> env{};  // NAME=VALUE, in place of the defaults of that name
  mode_t umask = 022;
  bool asVictim = true;  // as root: run as the victim's id, not as root
};

class outAndSpillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = geteuid() == 0;
    victim_ = root_ ? victimID : geteuid();
    // The victim must reach its own directories inside the test's.
    chmod(top.path().c_str(), 0755);
    for (const std::string& dir : {home(), tmp()}) {
      fs::create_directory(dir);
      chmod(dir.c_str(), 0700);
      if (root_) chown(dir.c_str(), victim_, victim_);
    }
    fs::create_directory(shared());
    chmod(shared().c_str(), 01777);
  }

  // Whether the victim and the attacker can be played: only root can.
  bool twoUsers() const { return root_; }

  std::string home() const { return top.path() + "/home"; }
  std::string tmp() const { return top.path() + "/tmp"; }
  std::string spill() const { return tmp() + "/ulvano"; }
  std::string shared() const { return top.path() + "/shared"; }

  // Runs a command with the shell's umask and redirections, as the victim unless told otherwise.
  test::processResult runAs(const std::vector<std::string>& command, const std::vector<std::string>& env,
                            const options& o) {
    char mask[8];
    std::snprintf(mask, sizeof mask, "%04o", static_cast<unsigned>(o.umask));
    std::string script = std::string("umask ") + mask + "; exec ";
    const std::string id = std::to_string(victim_);
    if (root_ && o.asVictim) script += "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups -- ";
    script += "\"$@\" " + o.redirect;
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), command.begin(), command.end());
    return test::runProcess(argv, env);
  }

  test::processResult ulvano(const test::scriptedServer& server, const std::vector<std::string>& words,
                             const options& o = {}) {
    std::vector<std::string> command = {ULVANO_BINARY};
    command.insert(command.end(), words.begin(), words.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ULVANO_URL=" + server.url(), "ULVANO_API_KEY=k",
                                    "TMPDIR=" + tmp(), "HOME=" + home()};
    for (const std::string& setting : o.env) {
      const std::string name = setting.substr(0, setting.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(setting);
    }
    return runAs(command, env, o);
  }

  test::tempDir top;
  bool root_ = false;
  uid_t victim_ = 0;
};

// An existing file of another user's in a sticky directory cannot be renamed over: that is
// refused before anything is paid for. One that appears during the call is found only when the
// answer is named, and then the answer is kept in the spill directory.
TEST_F(outAndSpillTest, anotherUsersFileInAStickyDirectoryIsNeverReplaced) {
  if (!twoUsers()) GTEST_SKIP() << "playing another user needs root";
  const std::string report = shared() + "/report.json";
  const std::string body = answerOfSize(3000);

  test::scriptedServer before;
  attackerFile(report, "x", 0666);
  test::processResult r = ulvano(before, {"data", "x", "search", "--out", report});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err,
            "ulvano: refusing to replace " + report + ": it belongs to another user and the directory is sticky\n");
  EXPECT_TRUE(before.requests().empty());
  EXPECT_EQ(contents(report), "x");

  fs::remove(report);
  test::scriptedServer during;
  during.reply(after([&] { attackerFile(report, "x", 0666); }, test::httpAnswer(200, body, paidHead)));
  r = ulvano(during, {"data", "x", "search", "--out", report});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "ulvano: rename " + report + ": operation not permitted; the answer is kept in " + spill() +
                       "/r-1.json" + charge + "\n");
  EXPECT_TRUE(contents(spill() + "/r-1.json") == body);
  EXPECT_EQ(ownerOf(spill() + "/r-1.json"), victim_);
  EXPECT_EQ(modeOf(spill() + "/r-1.json"), 0600u);
  EXPECT_EQ(contents(report), "x");
  EXPECT_EQ(filesUnder(shared()), std::vector<std::string>{"report.json"});
}

// The temporary directory is held from before the call goes out, and the spill directory is made
// through it only when an answer goes there: one made by another user meanwhile is refused, and
// the answer is kept in the rescue place. One made before is refused before sending.
TEST_F(outAndSpillTest, theSpillDirectoryIsCheckedBeforeTheCallGoesOut) {
  if (!twoUsers()) GTEST_SKIP() << "playing another user needs root";
  const std::string body = answerOfSize(100000);
  const std::string taken = shared() + "/ulvano";
  auto attack = [&] {
    if (mkdir(taken.c_str(), 0777) == 0) chown(taken.c_str(), attackerID, attackerID);
  };
  test::scriptedServer during;
  during.reply(after(attack, test::httpAnswer(200, body, paidHead)));
  test::processResult r = ulvano(during, {"data", "x", "search"}, {.env = {"TMPDIR=" + shared()}});
  const std::string rescued = home() + "/.local/state/ulvano/rescued/r-1.json";
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "ulvano: refusing the spill directory " + taken +
                       ": it belongs to another user; set TMPDIR to a directory of your own; the answer is kept in " +
                       rescued + charge + "\n");
  EXPECT_TRUE(contents(rescued) == body);
  EXPECT_TRUE(fs::is_empty(taken));

  fs::remove_all(taken);
  attack();
  test::scriptedServer before;
  r = ulvano(before, {"data", "x", "search"}, {.env = {"TMPDIR=" + shared()}});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "ulvano: refusing the spill directory " + taken +
                       ": it belongs to another user; set TMPDIR to a directory of your own\n");
  EXPECT_TRUE(before.requests().empty());
}

// Nothing is made in the temporary directory for an answer that does not go there: one for
// standard output, one for --out, a task however large, a failure answer, a quote. One that does
// go there makes the spill directory with mode 0700 whatever the umask.
TEST_F(outAndSpillTest, theSpillDirectoryIsMadeOnlyForAnAnswerThatGoesThere) {
  const std::string task = R"({"task":{"id":"t-1","status":"running","padding":")" + std::string(100000, 'x') + "\"}}";
  const std::string failure = R"({"error":{"code":"max_price_exceeded","message":"above the cap","charged":false}})";
  struct Case {
    std::string name;
    std::vector<std::string> words;
    int status;
    std::string body;
    int exit;
  };
  const Case cases[] = {
      {"small answer", {"data", "x", "search"}, 200, answerOfSize(1000), 0},
      {"--out", {"data", "x", "search", "--out", home() + "/out.json"}, 200, answerOfSize(100000), 0},
      {"task", {"data", "x", "search"}, 202, task, 22},
      {"failure", {"data", "x", "search", "--max-price", "1"}, 400, failure, 14},
      {"quote", {"quote", "x", "search"}, 200, R"({"credits":{"estimated":25,"max":25}})", 0},
      {"no such task", {"tasks", "result", "nope"}, 404, R"({"error":{"code":"entity_not_found"}})", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::scriptedServer server;
    server.reply(c.status, c.body, paidHead);
    const test::processResult r = ulvano(server, c.words);
    EXPECT_EQ(r.exitStatus, c.exit) << r.err;
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(fs::exists(spill()));
  }
  for (const mode_t mask : {022, 077}) {
    SCOPED_TRACE(mask);
    fs::remove_all(spill());
    test::scriptedServer server;
    server.reply(200, answerOfSize(100000), paidHead);
    const test::processResult r = ulvano(server, {"data", "x", "search"}, {.umask = mask});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(modeOf(spill()), 0700u);
    EXPECT_EQ(filesUnder(spill()), std::vector<std::string>{"r-1.json"});
  }
}

// A pipe named by --out gets the answer once it is whole; until then it waits in the spill
// directory, which must be usable before the call goes out.
TEST_F(outAndSpillTest, aPipeAsOutNeedsTheSpillDirectoryBeforeSending) {
  const std::string fifo = top.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string file = top.path() + "/file";
  std::ofstream(file) << "x";
  test::scriptedServer server;
  const test::processResult r =
      ulvano(server, {"data", "x", "search", "--out", fifo}, {.env = {"TMPDIR=" + file}, .asVictim = false});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "ulvano: mkdir " + file + ": not a directory\n");
  EXPECT_TRUE(server.requests().empty());
}

// A umask that takes the owner's rights away does not make a spill directory its owner cannot
// write; one like that made before is refused before sending.
TEST_F(outAndSpillTest, aSpillDirectoryItsOwnerCannotWriteIsNeverUsed) {
  const std::string body = answerOfSize(100000);
  test::scriptedServer server;
  server.reply(200, body, paidHead);
  test::processResult r = ulvano(server, {"data", "x", "search"}, {.umask = 0277});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(modeOf(spill()), 0700u);
  EXPECT_TRUE(contents(spill() + "/r-1.json") == body);
  EXPECT_EQ(modeOf(spill() + "/r-1.json"), 0600u);

  chmod(spill().c_str(), 0500);
  test::scriptedServer refused;
  r = ulvano(refused, {"data", "x", "search"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "ulvano: refusing the spill directory " + spill() + ": its owner cannot write to it\n");
  EXPECT_TRUE(refused.requests().empty());
  chmod(spill().c_str(), 0700);
}

// After a status-200 head the call is paid: whatever breaks the body, what arrived is kept beside
// the answers and the line names it, the charge and the request id.
TEST_F(outAndSpillTest, aBrokenTransferAfterTheHeadIsKeptAndCharged) {
  const std::string large = answerOfSize(300000);
  const std::string small = answerOfSize(3000);
  std::string overCap = R"({"data":{"items":[")";
  overCap.resize(http::bodyCap + 100, 'x');
  const std::string partial = spill() + "/r-1.json.partial";
  struct Case {
    std::string name;
    std::string reply;
    std::string sent;  // the body as sent, which the partial file is the start of
    std::string line;
  };
  const std::string largeReply = test::httpAnswer(200, large, paidHead);
  const std::string smallReply = test::httpAnswer(200, small, paidHead);
  const Case cases[] = {
      {"cut off", largeReply.substr(0, 200000), large,
       "transfer closed with " + std::to_string(largeReply.size() - 200000) +
           " bytes remaining to read; what arrived is kept in " + partial + charge},
      {"cut off, while small enough for standard output", smallReply.substr(0, smallReply.size() - 1000), small,
       "transfer closed with 1000 bytes remaining to read; what arrived is kept in " + partial + charge},
      {"not JSON", test::httpAnswer(200, "<html>" + large, paidHead), "<html>" + large,
       "the answer is not JSON: expected a value at byte 0; what arrived is kept in " + partial + charge},
      {"over the cap", test::httpAnswer(200, overCap, paidHead), overCap,
       "the answer exceeds 64 MiB; what arrived is kept in " + partial + charge},
      {"without the cost header", test::httpAnswer(200, "<html>", {{"X-Router-Request-Id", "r-1"}}), "<html>",
       "the answer is not JSON: expected a value at byte 0; what arrived is kept in " + partial +
           " (request r-1; the call may have been charged)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(spill());
    test::scriptedServer server;
    server.replyRaw(c.reply);
    const test::processResult r = ulvano(server, {"data", "x", "search"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "ulvano: " + c.line + "\n");
    EXPECT_EQ(r.out, "");
    const std::string kept = contents(partial);
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(c.sent.compare(0, kept.size(), kept) == 0) << "the partial file is not the start of the body";
    EXPECT_EQ(modeOf(partial), 0600u);
  }
}

// A path is opened as the kernel opens it for this user: a link another user put in a shared
// sticky directory is not followed, as a shell redirect would not follow it, and that is found
// before the call goes out. A link of the user's own is followed, and the file it leads to is
// written in place.
TEST_F(outAndSpillTest, linksAreFollowedOnlyAsTheKernelAllows) {
  if (!twoUsers()) GTEST_SKIP() << "playing another user needs root";
  const protectedSymlinks rule;
  if (!rule.on()) GTEST_SKIP() << "fs.protected_symlinks cannot be turned on here";
  const std::string important = home() + "/important.txt";
  std::ofstream(important) << "precious";
  chown(important.c_str(), victim_, victim_);
  const std::string planted = shared() + "/out.json";
  const std::string dangling = shared() + "/new.json";
  fs::create_symlink(important, planted);
  fs::create_symlink(home() + "/new.txt", dangling);
  lchown(planted.c_str(), attackerID, attackerID);
  lchown(dangling.c_str(), attackerID, attackerID);

  for (const std::string& path : {planted, dangling}) {
    SCOPED_TRACE(path);
    // What a shell redirect refuses.
    EXPECT_NE(runAs({"/bin/sh", "-c", "echo x > " + path}, {"PATH=/usr/bin:/bin"}, {}).exitStatus, 0);
    test::scriptedServer server;
    const test::processResult r = ulvano(server, {"data", "x", "search", "--out", path});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "ulvano: open " + path + ": permission denied\n");
    EXPECT_TRUE(server.requests().empty());
  }
  EXPECT_EQ(contents(important), "precious");
  EXPECT_FALSE(fs::exists(home() + "/new.txt"));

  const std::string mine = home() + "/mine.json";
  fs::create_symlink(important, mine);
  lchown(mine.c_str(), victim_, victim_);
  const std::string body = answerOfSize(3000);
  test::scriptedServer server;
  server.reply(200, body, paidHead);
  const test::processResult r = ulvano(server, {"data", "x", "search", "--out", mine});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(contents(important) == body);
  EXPECT_EQ(modeOf(important), 0600u);
  EXPECT_TRUE(fs::is_symlink(mine));
}

// /dev/stdout and the other names of a descriptor the run holds are written through that
// descriptor, in place: a redirect's append mode holds, and the file is never replaced.
TEST_F(outAndSpillTest, anOpenDescriptorIsWrittenInPlace) {
  const std::string log = top.path() + "/app.log";
  const std::string body = answerOfSize(3000);
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    std::ofstream(log) << "precious";
    chmod(log.c_str(), 0644);
    test::scriptedServer server;
    server.reply(200, body, paidHead);
    const test::processResult r =
        ulvano(server, {"data", "x", "search", "--out", name}, {.redirect = ">> " + log, .asVictim = false});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string written = contents(log);
    EXPECT_TRUE(written.substr(0, 8 + body.size()) == "precious" + body) << written.substr(0, 100);
    // The envelope follows, on the same standard output.
    EXPECT_EQ(written.find("{\"bytes\":" + std::to_string(body.size()) + ","), 8 + body.size());
    EXPECT_EQ(modeOf(log), 0644u);
  }
}

// Anyone could rename the spill directory out of a temporary directory that is not sticky and put
// one of theirs in its place, so such a temporary directory is refused before the call.
TEST_F(outAndSpillTest, aTemporaryDirectoryAnyoneCanWriteWithoutStickyIsRefused) {
  const std::string open = top.path() + "/open";
  fs::create_directory(open);
  chmod(open.c_str(), 0777);
  test::scriptedServer server;
  const test::processResult r = ulvano(server, {"data", "x", "search"}, {.env = {"TMPDIR=" + open}});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err,
            "ulvano: refusing the temporary directory " + open + ": anyone can write to it and it is not sticky\n");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::is_empty(open));
}

// When the last step fails after the call was paid, the whole answer is kept in the rescue place,
// and the line says where; when even that cannot be written, the line still names the charge.
TEST_F(outAndSpillTest, whenTheLastStepFailsTheAnswerIsKept) {
  const std::string body = answerOfSize(300000);
  const std::string smallBody = answerOfSize(3000);
  const std::string outDir = top.path() + "/out";
  const std::string disk = top.path() + "/disk";
  const std::string other = top.path() + "/other";
  const std::string kept = spill() + "/r-1.json";
  struct Case {
    std::string name;
    bool needsRoot;  // to mount a small file system
    std::string body;
    std::vector<std::string> words;
    options how;
    std::function<void()> during;
    std::string line;
    std::string keptAt;  // empty: nowhere
    bool whole = true;   // or what arrived
  };
  const Case cases[] = {
      {"the directory of --out is removed",
       false,
       body,
       {"--out", outDir + "/a.json"},
       {},
       [&] { fs::remove(outDir); },
       "link " + outDir + "/a.json: no such file or directory; the answer is kept in " + kept + charge,
       kept},
      {"the disk of --out is full",
       true,
       body,
       {"--out", disk + "/a.json"},
       {},
       [] {},
       "write " + disk + "/a.json: no space left on device; the answer is kept in " + kept + charge,
       kept},
      // A link takes no room: what arrived is kept on the full disk itself.
      {"the rescue place is on the same full disk",
       true,
       body,
       {"--out", disk + "/a.json"},
       {.env = {"TMPDIR=" + disk + "/tmp", "HOME=" + disk + "/home"}},
       [] {},
       "write " + disk + "/a.json: no space left on device; what arrived is kept in " + disk +
           "/tmp/ulvano/r-1.json.partial" + charge,
       disk + "/tmp/ulvano/r-1.json.partial",
       false},
      {"the rescue place is full too",
       true,
       body,
       {"--out", disk + "/a.json"},
       {.env = {"TMPDIR=" + other + "/tmp", "HOME=" + other + "/home"}},
       [&] { smallDisk::fill(other); },
       "write " + disk + "/a.json: no space left on device" + charge,
       ""},
      {"standard output is full",
       false,
       smallBody,
       {},
       {.redirect = ">/dev/full"},
       [] {},
       "write standard output: no space left on device; the answer is kept in " + kept + charge,
       kept},
      {"standard output is full after a spilled answer",
       false,
       body,
       {},
       {.redirect = ">/dev/full"},
       [] {},
       "write standard output: no space left on device; the answer is kept in " + kept + charge,
       kept},
      {"--out is a device that is full",
       false,
       body,
       {"--out", "/dev/full"},
       {},
       [] {},
       "write /dev/full: no space left on device; the answer is kept in " + kept + charge,
       kept},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(spill());
    fs::create_directory(outDir);
    chmod(outDir.c_str(), 0777);
    const smallDisk full(disk), spare(other);
    if (c.needsRoot && !(full.mounted() && spare.mounted())) {
      skipped += "; " + c.name;
      continue;
    }
    chmod(disk.c_str(), 0777);
    chmod(other.c_str(), 0777);
    test::scriptedServer server;
    server.reply(after(c.during, test::httpAnswer(200, c.body, paidHead)));
    std::vector<std::string> words = {"data", "x", "search"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const test::processResult r = ulvano(server, words, c.how);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "ulvano: " + c.line + "\n");
    if (c.keptAt.empty()) {
      EXPECT_EQ(filesUnder(disk), std::vector<std::string>{});
      EXPECT_EQ(filesUnder(other), std::vector<std::string>{"filler"});
      continue;
    }
    const std::string keptText = contents(c.keptAt);
    if (c.whole)
      EXPECT_TRUE(keptText == c.body);
    else
      EXPECT_TRUE(!keptText.empty() && c.body.compare(0, keptText.size(), keptText) == 0);
    EXPECT_EQ(modeOf(c.keptAt), 0600u);
  }
  if (!skipped.empty()) GTEST_SKIP() << "a small file system of its own needs root" << skipped;
}

}  // namespace
}  // namespace ulvano::delivery
