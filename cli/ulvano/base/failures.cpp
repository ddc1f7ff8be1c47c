// The one-line messages of the failure kinds that carry fields: a failure answer of the service
// and a task that has not finished.
#include "ulvano/base/failures.h"

#include <string>

namespace ulvano {

const char* outsideTextFailure::what() const noexcept {
  if (text_.empty()) {
    try {
      pieces([this](std::string_view piece) { text_ += piece; });
    } catch (...) {
      text_.clear();
      return "a failure whose message does not fit in memory";
    }
  }
  return text_.c_str();
}

void apiError::pieces(const std::function<void(std::string_view)>& put) const {
  if (code.empty()) {
    put("HTTP " + std::to_string(status));
  } else {
    put(code);
  }
  if (!message.empty()) {
    put(": ");
    put(message);
  }
  put(" (");
  if (!param.empty()) {
    put("parameter ");
    put(param);
    put("; ");
  }
  if (!provider.empty()) {
    put(provider);
    put("; ");
  }
  if (upstream) {
    put("upstream " + std::to_string(upstream->Status));
    // Present but empty still shows: the provider did send the field.
    if (upstream->Code) {
      put(" ");
      put(*upstream->Code);
    }
    if (upstream->Message) {
      put(": ");
      put(*upstream->Message);
    }
    put("; ");
  }
  if (!retryAfter.empty()) {
    put("retry after ");
    put(retryAfter);
    put(" seconds; ");
  }
  put(charged ? "charged" : "nothing charged");
  if (!requestID.empty()) {
    put("; request ");
    put(requestID);
  }
  put(")");
}

pendingError::pendingError(std::string taskID, std::string taskProvider)
    : id(std::move(taskID)), provider(std::move(taskProvider)) {}

void pendingError::pieces(const std::function<void(std::string_view)>& put) const {
  if (!provider.empty()) {
    put(provider);
    put(", ");
  }
  put("not finished, nothing charged yet");
  if (!id.empty()) {
    put(": task ");
    put(id);
    put("; fetch it with ulvano tasks result ");
    put(id);
  }
}

}  // namespace ulvano
