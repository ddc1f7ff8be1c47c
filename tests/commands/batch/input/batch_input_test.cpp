// What batch reads and where its items go, through the real program against a sandbox: a byte
// order mark, an input that cannot be read, and --items under the rules of --out, never one of
// the run's own files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <utility>

#include "support/process.h"
#include "support/sandbox_process.h"

namespace ulvano::test {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t dataCalls(const sandboxProcess& sandbox) {
  const std::string log = sandbox.log();
  std::size_t n = 0;
  for (auto at = log.find("/data/v1/"); at != std::string::npos; at = log.find("/data/v1/", at + 1)) ++n;
  return n;
}

// Calls of x/search, each with three items.
std::string searches(int n, int from = 0) {
  std::string text;
  for (int i = from; i < from + n; ++i)
    text += R"({"endpoint":"x/search","params":{"q":"w)" + std::to_string(i) + R"(","limit":3}})" + "\n";
  return text;
}

TEST(batchInput, aByteOrderMarkIsSkipped) {
  sandboxProcess sandbox;
  tempDir dir;
  const std::string calls = dir.path() + "/calls.jsonl";
  std::ofstream(calls) << "\xEF\xBB\xBF" << searches(2);
  const processResult r = sandbox.ulvano({"batch", calls});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find(": 2 answered, 0 failed"), std::string::npos) << r.err;
}

// One rule for every input the run cannot read: a plain failure, exit 1, nothing sent.
TEST(batchInput, anInputThatCannotBeReadIsAPlainFailure) {
  sandboxProcess sandbox;
  tempDir dir;
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir.path() + "/missing.jsonl", "ulvano: open " + dir.path() + "/missing.jsonl: no such file or directory\n"},
      {dir.path(), "ulvano: read " + dir.path() + ": is a directory\n"},
  };
  for (const auto& c : cases) {
    const processResult r = sandbox.ulvano({"batch", c.path, "--out-dir", dir.path() + "/out"});
    EXPECT_EQ(r.exitStatus, 1) << c.path;
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_EQ(dataCalls(sandbox), 0u);
}

// Whether the run left nothing in the sandbox's TMPDIR, which holds the sandbox's log besides.
bool leftNothing(const sandboxProcess& sandbox) {
  for (const auto& entry : fs::directory_iterator(sandbox.tmp()))
    if (entry.path().filename() != "sandbox.log") return false;
  return true;
}

// Input that is not a regular file is copied first, within bounds, and an interrupt ends the
// copy at once; nothing is sent and nothing is left in TMPDIR.
TEST(batchInput, aDeviceThatNeverEndsIsCopiedWithinABound) {
  sandboxProcess sandbox;
  tempDir dir;
  // A file size limit keeps a copy without a bound from filling the disk: it would end the run
  // with SIGXFSZ.
  const processResult r = runProcess({"/usr/bin/prlimit", "--fsize=" + std::to_string(256u << 20), ULVANO_BINARY,
                                      "batch", "/dev/zero", "--out-dir", dir.path() + "/out"},
                                     sandbox.environment());
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, "ulvano: /dev/zero line 1: longer than 64 MiB\n");
  EXPECT_TRUE(leftNothing(sandbox));
  EXPECT_EQ(dataCalls(sandbox), 0u);
}

TEST(batchInput, anInterruptEndsTheReadingOfAFifoAtOnce) {
  sandboxProcess sandbox;
  tempDir dir;
  const std::string fifo = dir.path() + "/calls.fifo";
  for (const bool writerComes : {true, false}) {
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto child = sandbox.start({"batch", fifo, "--out-dir", dir.path() + "/out"});
    int writer = -1;
    // Opening the writing end succeeds once the run has opened the reading end, which it does
    // after it began to watch for interrupts.
    for (int i = 0; i < 200 && writer < 0; ++i) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(writer, 0) << "the run never opened " << fifo;
    if (writerComes) {
      const std::string line = searches(1);
      ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    } else {
      // A writer that went away before writing would end the input; this one never came.
      ::close(std::exchange(writer, -1));
      writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child->signal(SIGINT);
    auto ended = std::async(std::launch::async, [&] { return child->wait(); });
    if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      child->signal(SIGKILL);
      ended.wait();
      ::close(writer);
      FAIL() << "an interrupt did not end the reading of " << fifo;
    }
    const processResult r = ended.get();
    ::close(writer);
    EXPECT_EQ(r.exitStatus, 1) << writerComes;
    EXPECT_EQ(r.err, "ulvano: interrupted while reading " + fifo + "; nothing was sent\n") << writerComes;
    EXPECT_TRUE(leftNothing(sandbox));
    EXPECT_FALSE(fs::exists(dir.path() + "/out"));
  }
  EXPECT_EQ(dataCalls(sandbox), 0u);
}

// What a FIFO's writer wrote, read until the writer closes it, for at most 10 seconds.
std::string readFifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string got;
  bool written = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, 100);
    char piece[4096];
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n > 0) {
      got.append(piece, static_cast<std::size_t>(n));
      written = true;
    } else if (n == 0 && written) {
      break;
    }
  }
  if (fd >= 0) ::close(fd);
  return got;
}

class itemsTarget : public ::testing::Test {
 protected:
  itemsTarget() : calls(dir.path() + "/calls.jsonl"), outDir(dir.path() + "/calls.out") {
    std::ofstream(calls) << searches(2);
  }
  processResult batch(const std::string& items) { return sandbox.ulvano({"batch", calls, "--items", items}); }

  sandboxProcess sandbox;
  tempDir dir;
  std::string calls, outDir;
};

// Written in place, never replaced: what the path names stays what it was.
TEST_F(itemsTarget, aPipeALinkAndAFifoAreWrittenInPlace) {
  // As root, a run that replaced /dev/stdout would leave the machine without it: put back at once.
  std::error_code error;
  const fs::path stdoutLink = fs::read_symlink("/dev/stdout", error);
  processResult r = batch("/dev/stdout");
  if (!error && !fs::is_symlink(fs::symlink_status("/dev/stdout"))) {
    fs::remove("/dev/stdout");
    fs::create_symlink(stdoutLink, "/dev/stdout");
    FAIL() << "--items /dev/stdout replaced /dev/stdout";
  }
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;

  const std::string mine = dir.path() + "/mine.jsonl", link = dir.path() + "/link";
  std::ofstream(mine) << "old\n";
  ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
  r = batch(link);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(r.out, "");
  const std::string items = contentsOf(mine);
  EXPECT_EQ(std::count(items.begin(), items.end(), '\n'), 6) << items;

  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] { return readFifo(fifo); });
  r = batch(fifo);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(reader.get(), items);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(itemsTarget, aDeviceIsWrittenInPlace) {
  const std::string device = dir.path() + "/null";
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << "): needs root";
  const processResult r = batch(device);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
}

// The run's own files are refused before anything is sent, and stay as they were.
TEST_F(itemsTarget, theRunsOwnFilesAreRefusedBeforeSending) {
  ASSERT_EQ(batch(dir.path() + "/items.jsonl").exitStatus, 0);
  std::string answer;
  for (const auto& entry : fs::directory_iterator(outDir + "/answers")) answer = entry.path();
  ASSERT_FALSE(answer.empty());
  std::ofstream(calls, std::ios::app) << searches(1, 2);  // a call that a run would send
  const std::string link = dir.path() + "/to-ledger";
  ASSERT_EQ(symlink((outDir + "/ledger.jsonl").c_str(), link.c_str()), 0);
  const std::size_t sent = dataCalls(sandbox);

  const std::string inOutDir = ": it is in the out-dir " + outDir + ", whose files the batch keeps\n";
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {outDir + "/ledger.jsonl", inOutDir},
      {answer, inOutDir},
      {link, inOutDir},
      {calls, ": it is the input\n"},
      {outDir + "/items.jsonl", inOutDir},
      {outDir + "/answers/new.jsonl", inOutDir},
  };
  for (const auto& c : cases) {
    const std::string ledgerBefore = contentsOf(outDir + "/ledger.jsonl");
    const std::string answerBefore = contentsOf(answer);
    const std::string callsBefore = contentsOf(calls);
    const processResult r = batch(c.path);
    EXPECT_EQ(r.exitStatus, 1) << c.path;
    EXPECT_EQ(r.err, "ulvano: refusing to write the items to " + c.path + c.why);
    EXPECT_EQ(contentsOf(outDir + "/ledger.jsonl"), ledgerBefore) << c.path;
    EXPECT_EQ(contentsOf(answer), answerBefore) << c.path;
    EXPECT_EQ(contentsOf(calls), callsBefore) << c.path;
  }
  EXPECT_EQ(dataCalls(sandbox), sent);
  EXPECT_FALSE(fs::exists(outDir + "/items.jsonl"));
  EXPECT_FALSE(fs::exists(outDir + "/answers/new.jsonl"));
}

}  // namespace
}  // namespace ulvano::test
