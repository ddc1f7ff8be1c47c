// Child processes for the tests: fork and exec with both outputs on pipes, read together with
// poll so that a child that fills one pipe while we wait on the other cannot deadlock.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace ulvano::test {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const auto& t : texts) result.push_back(const_cast<char*>(t.c_str()));
  result.push_back(nullptr);
  return result;
}

// Reads what is ready on the open descriptors; closes and marks -1 the ones at their end.
// Gives false once both are closed. timeoutMs < 0 waits without limit.
bool pump(int& outFd, int& errFd, std::string& out, std::string& err, int timeoutMs) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  if (outFd < 0 && errFd < 0) return false;
  int ready = poll(fds, 2, timeoutMs);
  if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
  std::string* sinks[2] = {&out, &err};
  int* owners[2] = {&outFd, &errFd};
  for (int i = 0; i < 2 && ready > 0; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[65536];
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(*owners[i]);
      *owners[i] = -1;
    }
  }
  return outFd >= 0 || errFd >= 0;
}

}  // namespace

childProcess::childProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::vector<char*> args = pointers(argv);
  // The sanitizers' settings pass on, so that a sanitized child reports where the test run
  // collects reports; nothing else of the test's environment reaches the child.
  std::vector<std::string> childEnv = env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) childEnv.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> environment = pointers(childEnv);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The test runner may ignore or block signals; the child starts from the defaults.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(args[0], args.data(), environment.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
}

childProcess::~childProcess() {
  if (!done_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void childProcess::signal(int sig) const { kill(pid_, sig); }

std::string childProcess::readLines(int n) {
  auto lines = [&] {
    int count = 0;
    for (char c : out_) count += c == '\n';
    return count;
  };
  while (lines() < n && pump(outFd_, errFd_, out_, err_, -1)) {
  }
  return out_;
}

processResult childProcess::wait() {
  if (done_) return result_;
  while (pump(outFd_, errFd_, out_, err_, -1)) {
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  done_ = true;
  result_.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result_.out = out_;
  result_.err = err_;
  return result_;
}

processResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  childProcess child(argv, env);
  return child.wait();
}

tempDir::tempDir() {
  std::string pattern = "/tmp/ulvano-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern;
}

tempDir::~tempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace ulvano::test
