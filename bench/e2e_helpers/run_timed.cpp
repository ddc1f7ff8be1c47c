// Runs one command and appends "WALL_SECONDS MAX_RSS_KIB EXIT_STATUS" to a file, for bench/e2e.
// It is its own small process because a child's peak RSS starts at its parent's when it is made
// by fork: timed from a shell or an interpreter, every command would carry their memory too.
// Usage: run_timed RESULT_FILE PROGRAM [ARG]...; exits with the command's own status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_timed RESULT_FILE PROGRAM [ARG]...\n");
    return 2;
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "run_timed: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "run_timed: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "run_timed: wait: %s\n", std::strerror(errno));
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall =
      static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* out = std::fopen(argv[1], "a");
  if (!out || std::fprintf(out, "%.6f %ld %d\n", wall, usage.ru_maxrss, code) < 0 || std::fclose(out) != 0) {
    std::fprintf(stderr, "run_timed: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  return code;
}
