// The top of the program: help, version, parsing, the client, then execute.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ulvano/client/cancellation.h"

namespace ulvano::cli {

extern const char* const helpText;
extern const char* const version;
extern const char* const defaultBaseURL;

// Throws the run's failure; main prints it and picks the exit status with exitCode.
void run(const client::cancellation& cancel, const std::vector<std::string>& words,
         std::ostream& out, std::ostream& err);

}  // namespace ulvano::cli
