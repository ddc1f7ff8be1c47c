// The built program with its standard error, and sometimes its standard output, on a
// pseudo-terminal, as a person sees it: the indicator while a call is slow, and a final screen
// that holds only what a pipe would have received. Skipped where there are no pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "support/process.h"
#include "support/scripted_server.h"
#include "ulvano/base/json/write/indent.h"

namespace ulvano::test {
namespace {

using namespace std::chrono_literals;

const std::string key = "ulv_test_s3cr3tKEY";
const std::string waiting = "ulvano: waiting for x/search \xe2\x80\xa6 1 s";

struct terminalResult {
  int exitStatus = -1;
  std::string terminal;  // every byte the pseudo-terminal received
  std::string out;       // standard output, when it was a pipe
};

// Runs argv with standard error on a new pseudo-terminal of 80 columns; standard output on the
// same terminal or on a pipe. With interruptAfter, SIGINT is sent once the terminal has shown
// that many bytes.
std::optional<terminalResult> runAtTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                            bool outToo, std::size_t interruptAfter = 0) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return std::nullopt;
  int outPipe[2] = {-1, -1};
  if (!outToo && pipe(outPipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDERR_FILENO);
    dup2(outToo ? slave : outPipe[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(slave);
  if (!outToo) close(outPipe[1]);

  terminalResult r;
  bool interrupted = false;
  bool terminalOpen = true, outOpen = !outToo;
  char buffer[4096];
  while (terminalOpen || outOpen) {
    pollfd fds[2] = {{master, POLLIN, 0}, {outToo ? -1 : outPipe[0], POLLIN, 0}};
    if (poll(fds, 2, 20000) <= 0) break;
    if (fds[0].revents != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {
        terminalOpen = false;  // EIO once the last writer is gone
      } else {
        r.terminal.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
      if (n <= 0) {
        outOpen = false;
      } else {
        r.out.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (interruptAfter > 0 && !interrupted && r.terminal.size() >= interruptAfter) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  close(master);
  if (!outToo) close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The lines a terminal shows in the end: a carriage return goes back to the first column, ESC [ K
// erases to the end of the line, a line feed starts the next line.
std::vector<std::string> finalScreen(std::string_view bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string& line = lines.back();
    if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes[i] == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (bytes.substr(i, 3) == "\x1b[K") {
      line.resize(std::min(line.size(), column));
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = bytes[i];
      } else {
        line += bytes[i];
      }
      ++column;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> linesOf(std::string_view text) { return finalScreen(text); }

std::vector<std::string> environment(const std::string& url, const std::string& term = "xterm") {
  return {"PATH=/usr/bin:/bin", "ULVANO_URL=" + url, "ULVANO_API_KEY=" + key, "TERM=" + term};
}

const std::string body = R"({"meta":{"provider":"p1","requestId":"r1"},"data":{"items":[1,2]}})";

void slowAnswer(scriptedServer& service) {
  scriptedReply slow;
  slow.bytes = httpAnswer(200, body, {{"X-Router-Cost", "0.025"}});
  slow.delay = 1800ms;
  service.reply(slow);
}

class terminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/pts", F_OK) != 0) GTEST_SKIP() << "no /dev/pts";
  }
  const std::vector<std::string> words = {ULVANO_BINARY, "data", "x", "search", "--q", "cats"};
};

TEST_F(terminalTest, aSlowCallShowsTheIndicatorAndLeavesNoTraceOfIt) {
  // What a pipe receives, which must be today's bytes: no indicator, nothing indented.
  scriptedServer piped;
  slowAnswer(piped);
  const processResult plain = runProcess(words, environment(piped.url()));
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_EQ(plain.out, body + "\n");
  EXPECT_EQ(plain.err.find_first_of("\r\x1b"), std::string::npos) << plain.err;

  for (bool outToo : {false, true}) {
    SCOPED_TRACE(outToo ? "stdout on the terminal" : "stdout a pipe");
    scriptedServer service;
    slowAnswer(service);
    const auto r = runAtTerminal(words, environment(service.url()), outToo);
    if (!r) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(r->exitStatus, 0);
    EXPECT_NE(r->terminal.find("\r" + waiting + "\x1b[K"), std::string::npos) << r->terminal;
    std::vector<std::string> expected;
    if (outToo) {
      expected = linesOf(json::forTerminal(plain.out));
    } else {
      EXPECT_EQ(r->out, plain.out);
    }
    for (const auto& line : linesOf(plain.err)) expected.push_back(line);
    EXPECT_EQ(finalScreen(r->terminal), expected) << r->terminal;
  }
}

TEST_F(terminalTest, noIndicatorForADumbTerminalOrAQuickCall) {
  struct Case {
    std::string term;
    std::chrono::milliseconds delay;
  };
  for (const Case& c : {Case{"dumb", 1800ms}, Case{"", 1800ms}, Case{"xterm", 0ms}}) {
    scriptedServer service;
    scriptedReply reply;
    reply.bytes = httpAnswer(200, body);
    reply.delay = c.delay;
    service.reply(reply);
    std::vector<std::string> env = environment(service.url(), c.term);
    if (c.term.empty()) env.pop_back();
    const auto r = runAtTerminal(words, env, false);
    if (!r) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(r->exitStatus, 0);
    EXPECT_EQ(r->terminal.find('\x1b'), std::string::npos) << c.term << ": " << r->terminal;
    EXPECT_EQ(r->out, body + "\n");
  }
}

TEST_F(terminalTest, anInterruptErasesTheIndicatorBeforeTheFailureLine) {
  scriptedServer service;
  scriptedReply never;
  never.bytes = httpAnswer(200, body);
  never.delay = 20s;
  service.reply(never);
  const auto r = runAtTerminal(words, environment(service.url()), true, waiting.size());
  if (!r) GTEST_SKIP() << "no pseudo-terminal";
  EXPECT_EQ(r->exitStatus, 1);
  const std::vector<std::string> screen = finalScreen(r->terminal);
  ASSERT_EQ(screen.size(), 1u) << r->terminal;
  EXPECT_EQ(screen[0].rfind("ulvano: GET /data/v1/x/search?q=cats: interrupted", 0), 0u) << screen[0];
}

TEST_F(terminalTest, catalogAnswersComeOutIndented) {
  scriptedServer service;
  service.reply(200, R"({"capability":"x/search","params":[{"name":"q"}]})");
  const auto r = runAtTerminal({ULVANO_BINARY, "schema", "x/search"}, environment(service.url()), true);
  if (!r) GTEST_SKIP() << "no pseudo-terminal";
  EXPECT_EQ(r->exitStatus, 0);
  EXPECT_EQ(r->terminal,
            "{\r\n  \"capability\": \"x/search\",\r\n  \"params\": [\r\n    {\r\n      \"name\": \"q\"\r\n    }\r\n"
            "  ]\r\n}\r\n");
}

// Bytes of an answer that a terminal would take for commands show as escapes there; a pipe still
// gets them as they came.
TEST_F(terminalTest, controlsInAnAnswerShowAsEscapes) {
  struct Case {
    std::vector<std::string> words;
    std::string body, shown;
  };
  const Case cases[] = {
      {words, "{\"data\":{\"items\":[\"x\x9b[2J\xc2\x9b\x7f\"]}}",
       "{\r\n  \"data\": {\r\n    \"items\": [\r\n      \"x\\x9b[2J\\u009b\\x7f\"\r\n    ]\r\n  }\r\n}\r\n"},
      {{ULVANO_BINARY, "status"},
       "up \x1b]0;owned\x07\x9b"
       "2J",
       "up \\x1b]0;owned\\x07\\x9b2J\r\n"},
  };
  for (const auto& c : cases) {
    scriptedServer service;
    service.reply(200, c.body);
    const auto r = runAtTerminal(c.words, environment(service.url()), true);
    if (!r) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(r->terminal.substr(0, c.shown.size()), c.shown) << c.body;
  }
}

// An answer with a "meta" nested almost as deep as the reader allows, with a long list at the
// bottom: at a terminal it grows by a bounded factor, whether it comes whole or in an envelope,
// and shows as a pipe's bytes made for a terminal.
TEST_F(terminalTest, aDeepAnswerStaysWithinABoundedMultipleOfItsSize) {
  std::string meta;
  for (int i = 0; i < 990; ++i) meta += R"({"a":)";
  meta += "[0";
  for (int i = 0; i < 5000; ++i) meta += ",0";
  meta += "]" + std::string(990, '}');
  std::string items = "1";
  while (items.size() < 70000) items += R"(,{"id":"0123456789"})";
  for (const std::string& list : {std::string("1"), items}) {
    const std::string answer = R"({"meta":)" + meta + R"(,"data":{"items":[)" + list + "]}}";
    SCOPED_TRACE(answer.size());
    scriptedServer piped, service;
    piped.reply(200, answer, {{"X-Router-Request-Id", "r-deep"}});
    service.reply(200, answer, {{"X-Router-Request-Id", "r-deep"}});
    tempDir spill;
    std::vector<std::string> env = environment(service.url());
    env.push_back("TMPDIR=" + spill.path());
    env[1] = "ULVANO_URL=" + piped.url();
    const processResult plain = runProcess(words, env);
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    env[1] = "ULVANO_URL=" + service.url();
    const auto r = runAtTerminal(words, env, true);
    if (!r) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(r->exitStatus, 0);
    EXPECT_LE(r->terminal.size(), 8 * answer.size() + 4096);
    std::vector<std::string> expected = linesOf(json::forTerminal(plain.out));
    for (const auto& line : linesOf(plain.err)) expected.push_back(line);
    const std::vector<std::string> screen = finalScreen(r->terminal);
    EXPECT_EQ(screen, expected);
    for (const auto& line : screen) EXPECT_LE(line.find_first_not_of(' '), 64u) << line.substr(0, 100);
  }
}

TEST_F(terminalTest, aBatchShowsItsProgressAndLeavesOnlyItsLastLine) {
  tempDir dir;
  const std::string calls = dir.path() + "/calls.jsonl";
  std::ofstream(calls) << R"({"endpoint":"x/search","params":{"q":"a"}})"
                       << "\n"
                       << R"({"endpoint":"x/search","params":{"q":"b"}})"
                       << "\n";
  auto serve = [](scriptedServer& service) {
    for (const char* id : {"r-1", "r-2"}) {
      scriptedReply reply;
      reply.bytes = httpAnswer(200, body, {{"X-Router-Request-Id", id}, {"X-Router-Cost", "0.025"}});
      reply.delay = 600ms;
      service.reply(reply);
    }
  };
  const std::string last =
      "ulvano: batch " + calls +
      ": 2 answered, 0 failed, 0 skipped, 0 unknown, 50 credits charged ($0.050), 4 items, ledger " + dir.path() + "/";
  scriptedServer piped;
  serve(piped);
  const processResult plain = runProcess(
      {ULVANO_BINARY, "batch", calls, "--jobs", "1", "--out-dir", dir.path() + "/piped"}, environment(piped.url()));
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_EQ(plain.err, last + "piped/ledger.jsonl\n");

  scriptedServer service;
  serve(service);
  const auto r = runAtTerminal({ULVANO_BINARY, "batch", calls, "--jobs", "1", "--out-dir", dir.path() + "/shown"},
                               environment(service.url()), false);
  if (!r) GTEST_SKIP() << "no pseudo-terminal";
  EXPECT_EQ(r->exitStatus, 0);
  EXPECT_NE(r->terminal.find("\rulvano: batch 0/2 answered, 0 failed, 0 credits, 0 items\x1b[K"), std::string::npos)
      << r->terminal;
  EXPECT_NE(r->terminal.find("\rulvano: batch 1/2 answered, 0 failed, 25 credits, 2 items"), std::string::npos)
      << r->terminal;
  EXPECT_EQ(finalScreen(r->terminal), std::vector<std::string>{last + "shown/ledger.jsonl"}) << r->terminal;
}

}  // namespace
}  // namespace ulvano::test
