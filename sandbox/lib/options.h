// The sandbox's command line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox/lib/money.h"

namespace ulvano::sandbox {

struct sandboxOptions {
  std::string host = "127.0.0.1";
  int port = 0;     // 0: a free port
  std::string key;  // empty: a new test key
  credits balance = 5000;
  std::optional<credits> spendLimit;
  std::optional<int> rateLimit;  // data calls a second beyond which 429 answers
  std::string tlsCert;
  std::string tlsKey;
  bool help = false;
  bool version = false;
};

struct optionsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options take their value as the next word or after "=". Throws optionsError.
sandboxOptions parseOptions(const std::vector<std::string>& args);

extern const char* const sandboxUsage;

}  // namespace ulvano::sandbox
