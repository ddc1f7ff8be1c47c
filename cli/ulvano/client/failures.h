// The kinds of failure the tool reports. Each carries its whole message; the exit status is
// chosen from the kind in one place (exitCode). Any other failure is a plain std::exception,
// which may wrap a cause with std::throw_with_nested.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace ulvano {

// A wrong command line or base URL.
struct usageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// No usable key.
struct credentialError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the provider behind the service answered, inside a failure body.
struct upstreamWords {
  long long Status = 0;
  std::optional<std::string> Code;
  std::optional<std::string> Message;
};

// A failure answer of the service. Only failureOf makes one.
class apiError : public std::exception {
 public:
  int status = 0;
  std::string code;
  std::string message;
  bool charged = false;
  std::string requestID;
  std::string provider;
  std::string param;
  std::optional<upstreamWords> upstream;
  std::string retryAfter;

  // Composes the one-line message from the fields; call after they are all set.
  void compose();
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A call the service answered with a task that has not finished yet.
class pendingError : public std::exception {
 public:
  pendingError(std::string id, std::string provider);
  std::string id;
  std::string provider;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// The run was cancelled by a signal while a request was in flight.
struct cancelledError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ulvano
