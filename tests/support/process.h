// Running a built program as a child process, with a chosen environment, capturing its output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ulvano::test {

struct processResult {
  int exitStatus = -1;  // the exit status, or 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

class childProcess {
 public:
  // env holds "NAME=VALUE" entries and is the child's whole environment.
  childProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~childProcess();  // kills the child if still running
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Reads stdout up to the first n lines while the child runs (for servers that print their
  // address); returns what was read.
  std::string readLines(int n);
  // Waits for the end, collecting all output.
  processResult wait();

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  bool done_ = false;
  processResult result_;
};

// Runs to the end.
processResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// A fresh directory under the system temporary directory, removed with its contents at the end.
class tempDir {
 public:
  tempDir();
  ~tempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace ulvano::test
