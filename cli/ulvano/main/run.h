// The top of the program: help, version, parsing, the client, then execute.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ulvano/client/cancellation.h"
#include "ulvano/client/transport.h"

namespace ulvano::cli {

extern const char* const helpText;
extern const char* const version;
extern const char* const defaultBaseURL;

// What a run takes from the process besides its words, handed in so that a whole run can be
// driven in-process without touching process state.
struct surroundings {
  std::string baseURL;  // ULVANO_URL; empty means the default
  std::string apiKey;   // ULVANO_API_KEY
  std::shared_ptr<client::transport> http;
};

// The process's own: its environment and libcurl.
surroundings processSurroundings();

// Throws the run's failure; main prints it and picks the exit status with exitCode.
void run(const client::cancellation& cancel, const std::vector<std::string>& words,
         const surroundings& from, std::ostream& out, std::ostream& err);

}  // namespace ulvano::cli
