// The one-line messages of the failure kinds that carry fields: a failure answer of the service
// and a task that has not finished.
#include "ulvano/client/failures.h"

#include <utility>
#include <vector>

namespace ulvano {

void apiError::compose() {
  std::string head = code.empty() ? "HTTP " + std::to_string(status) : code;
  if (!message.empty()) head += ": " + message;

  std::vector<std::string> parts;
  if (!param.empty()) parts.push_back("parameter " + param);
  if (!provider.empty()) parts.push_back(provider);
  if (upstream) {
    std::string words = "upstream " + std::to_string(upstream->Status);
    // Present but empty still shows: the provider did send the field.
    if (upstream->Code) words += " " + *upstream->Code;
    if (upstream->Message) words += ": " + *upstream->Message;
    parts.push_back(std::move(words));
  }
  if (!retryAfter.empty()) parts.push_back("retry after " + retryAfter + " seconds");
  parts.push_back(charged ? "charged" : "nothing charged");
  if (!requestID.empty()) parts.push_back("request " + requestID);

  text_ = head + " (";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text_ += "; ";
    text_ += parts[i];
  }
  text_ += ")";
}

pendingError::pendingError(std::string taskID, std::string taskProvider)
    : id(std::move(taskID)), provider(std::move(taskProvider)) {
  text_ = "not finished, nothing charged yet";
  if (!provider.empty()) text_ = provider + ", " + text_;
  if (!id.empty()) text_ += ": task " + id + "; fetch it with ulvano tasks result " + id;
}

}  // namespace ulvano
