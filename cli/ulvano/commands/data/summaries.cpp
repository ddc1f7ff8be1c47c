// The one-line summaries on standard error: what was called, who served it, what it was
// estimated to cost, what was charged and where the answer went.
#include "ulvano/commands/data/summaries.h"

#include <string_view>
#include <vector>

#include "ulvano/service/answers.h"
#include "ulvano/service/protocol.h"

namespace ulvano::data {

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string line = "ulvano: ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) line += ", ";
    line += parts[i];
  }
  return line;
}

const std::string& firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

std::string charge(const std::optional<std::int64_t>& credits, const std::string& cost) {
  if (credits && !cost.empty()) return "charged " + plural(*credits, "credit") + " ($" + cost + ")";
  if (credits) return "charged " + plural(*credits, "credit");
  return "charged $" + cost;
}

std::string priceText(const service::quoteAnswer& q) {
  if (q.estimated && q.max && *q.estimated == *q.max)
    return plural(*q.estimated, "credit") + ", max " + plural(*q.max, "credit");
  if (q.estimated && q.max) return "about " + plural(*q.estimated, "credit") + ", max " + plural(*q.max, "credit");
  if (q.estimated) return "about " + plural(*q.estimated, "credit") + ", no upper bound; pass --max-price";
  if (q.max) return "price uncertain, max " + plural(*q.max, "credit");
  return "price uncertain, no upper bound; pass --max-price";
}

}  // namespace

std::string plural(std::int64_t count, const std::string& noun) {
  if (count == 1) return "1 " + noun;
  return std::to_string(count) + " " + noun + "s";
}

std::string callSummary(const http::headerFields& header, const service::callMeta& meta, const std::string& endpoint,
                        std::optional<std::size_t> itemCount, const std::string& filePath,
                        const std::string& requestID) {
  std::vector<std::string> parts;
  const std::string& name = firstNonEmpty(meta.Capability, endpoint);
  if (!name.empty()) parts.push_back(name);
  const std::string headerProvider = header.first(service::providerHeader);
  const std::string& provider = firstNonEmpty(headerProvider, meta.Provider);
  if (!provider.empty()) parts.push_back(provider);
  if (itemCount) parts.push_back(plural(static_cast<std::int64_t>(*itemCount), "item"));
  parts.push_back(meta.EstimatedCredits ? "estimated " + plural(*meta.EstimatedCredits, "credit") : "no estimate");
  const std::string cost = header.first(service::costHeader);
  if (meta.Credits || !cost.empty()) parts.push_back(charge(meta.Credits, cost));
  const std::string balance = header.first(service::balanceHeader);
  if (!balance.empty()) parts.push_back("balance before the call $" + balance);
  if (!filePath.empty()) parts.push_back("written to " + filePath);
  if (!requestID.empty()) parts.push_back("request " + requestID);
  return joined(parts);
}

std::string quoteSummary(const http::answer& a, const std::string& endpoint) {
  const service::quoteAnswer q = service::readQuote(a.body);
  std::vector<std::string> parts;
  parts.push_back("estimate " + firstNonEmpty(q.capability, endpoint));
  const std::string headerProvider = a.header.first(service::providerHeader);
  const std::string& provider = firstNonEmpty(headerProvider, q.provider);
  if (!provider.empty()) parts.push_back(provider);
  parts.push_back(priceText(q));
  parts.push_back("nothing was run");
  return joined(parts);
}

}  // namespace ulvano::data
