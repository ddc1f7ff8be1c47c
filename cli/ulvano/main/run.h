// The top of the program: help, version, parsing, the client, then execute.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ulvano/http/cancellation.h"
#include "ulvano/http/transport.h"

namespace ulvano::cli {

// The usage lines of the command table between a title and the notes.
const std::string& helpText();
extern const char* const version;
extern const char* const defaultBaseURL;

// What a run takes from the process besides its words, handed in so that a whole run can be
// driven in-process without touching process state.
struct surroundings {
  std::string baseURL{};  // ULVANO_URL; empty means the default
  std::string apiKey{};   // ULVANO_API_KEY
  std::shared_ptr<http::transport> http{};
  bool debug = false;  // ULVANO_DEBUG asks for the request trace
  std::string term{};  // TERM
  // Whether standard output and standard error are terminals; main asks isatty, tests say.
  bool outIsTerminal = false;
  bool errIsTerminal = false;
};

// The process's own: its environment and libcurl. Whether its streams are terminals is left to
// the caller.
surroundings processSurroundings();

// Throws the run's failure; main prints it and picks the exit status with exitCode.
void run(const http::cancellation& cancel, const std::vector<std::string>& words, const surroundings& from,
         std::ostream& out, std::ostream& err);

}  // namespace ulvano::cli
