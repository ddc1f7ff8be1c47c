// The kinds of failure the tool reports. Each carries its whole message; the exit status is
// chosen from the kind in one place (exitCode). Any other failure is a plain std::exception,
// which may wrap a cause with std::throw_with_nested.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ulvano/base/exit_code.h"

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

// A failure whose message holds text from outside. Its line is written piece by piece, each piece
// made safe on its own: a service's message may be as large as its answer, and may hold a NUL,
// at which the C string of what() would end.
class outsideTextFailure : public std::exception {
 public:
  // Hands the pieces of the message to put, in order.
  virtual void pieces(const std::function<void(std::string_view)>& put) const = 0;
  // The pieces joined, made on first use, so that a failure nobody asks for text never holds a
  // second copy of a large message.
  const char* what() const noexcept override;

 private:
  mutable std::string text_;
};

// A failure answer of the service. Only failureOf makes one.
class apiError : public outsideTextFailure {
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
  int exit = exitStatus::failure;  // the status it earns: failureOf sets it from the service's codes

  void pieces(const std::function<void(std::string_view)>& put) const override;
};

// A call the service answered with a task that has not finished yet.
class pendingError : public outsideTextFailure {
 public:
  pendingError(std::string id, std::string provider);
  std::string id;
  std::string provider;

  void pieces(const std::function<void(std::string_view)>& put) const override;
};

// A failure known by its message and the exit status it was given when it happened, such as one
// that a batch recorded in an earlier run: the status it had then is the one it keeps.
struct recordedError : std::runtime_error {
  recordedError(const std::string& message, int exitStatus) : std::runtime_error(message), status(exitStatus) {}
  int status;
};

// The run was cancelled by a signal while a request was in flight.
struct cancelledError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace ulvano
