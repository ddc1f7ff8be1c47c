// The process entry: an interrupt or termination cancels the run, a failure is printed once and
// picks the exit status.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ulvano/base/exit_code.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/http/cancellation.h"
#include "ulvano/main/run.h"

namespace {

ulvano::http::cancellation* running = nullptr;

extern "C" void onSignal(int) { running->cancel(); }

struct sigaction previousInterrupt, previousTermination;

// From here on the two signals only cancel the run; the request in flight then fails like any
// other and the run ends through the failure path.
void watchSignals(ulvano::http::cancellation& cancel) {
  running = &cancel;
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInterrupt);
  sigaction(SIGTERM, &action, &previousTermination);
}

void releaseSignals() {
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTermination, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed reader of standard output, or a peer that hangs up, must end the run with a
  // failure line and status 1, not kill it silently.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // Static: the handlers hold it until the process ends.
    static ulvano::http::cancellation cancel;
    watchSignals(cancel);
    ulvano::cli::surroundings from = ulvano::cli::processSurroundings();
    from.outIsTerminal = isatty(STDOUT_FILENO) == 1;
    from.errIsTerminal = isatty(STDERR_FILENO) == 1;
    ulvano::cli::run(cancel, std::vector<std::string>(argv + 1, argv + argc), from, std::cout, std::cerr);
    std::cout.flush();
    ulvano::text::checkWritten(std::cout);
  } catch (const std::exception& failure) {
    // What the command wrote before failing (a task's body, say) still belongs on stdout.
    std::cout.flush();
    ulvano::text::writeFailureLine(std::cerr, failure);
    std::_Exit(ulvano::exitCode(failure));
  }
  releaseSignals();
  return 0;
}
