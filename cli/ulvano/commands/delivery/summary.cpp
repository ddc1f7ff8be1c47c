// The summary line on standard error of a call whose answer was delivered.
#include "ulvano/commands/delivery/summary.h"

#include <vector>

#include "ulvano/base/text/wording.h"
#include "ulvano/service/protocol.h"

namespace ulvano::delivery {

namespace {

const std::string& firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

std::string charge(const std::optional<std::int64_t>& credits, const std::string& cost) {
  if (credits && !cost.empty()) return "charged " + text::plural(*credits, "credit") + " ($" + cost + ")";
  if (credits) return "charged " + text::plural(*credits, "credit");
  return "charged $" + cost;
}

}  // namespace

std::string callSummary(const http::headerFields& header, const service::callMeta& meta, const std::string& endpoint,
                        std::optional<std::size_t> itemCount, const std::string& filePath,
                        const std::string& requestID) {
  std::vector<std::string> parts;
  const std::string& name = firstNonEmpty(meta.Capability, endpoint);
  if (!name.empty()) parts.push_back(name);
  const std::string headerProvider = header.first(service::providerHeader);
  const std::string& provider = firstNonEmpty(headerProvider, meta.Provider);
  if (!provider.empty()) parts.push_back(provider);
  if (itemCount) parts.push_back(text::plural(static_cast<std::int64_t>(*itemCount), "item"));
  parts.push_back(meta.EstimatedCredits ? "estimated " + text::plural(*meta.EstimatedCredits, "credit")
                                        : "no estimate");
  const std::string cost = header.first(service::costHeader);
  if (meta.Credits || !cost.empty()) parts.push_back(charge(meta.Credits, cost));
  const std::string balance = header.first(service::balanceHeader);
  if (!balance.empty()) parts.push_back("balance before the call $" + balance);
  if (!filePath.empty()) parts.push_back("written to " + filePath);
  if (!requestID.empty()) parts.push_back("request " + requestID);
  return "ulvano: " + text::joined(parts, ", ");
}

}  // namespace ulvano::delivery
