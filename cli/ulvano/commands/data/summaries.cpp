// The summary line on standard error of a quote: what would be called, who would serve it and what
// it would cost.
#include "ulvano/commands/data/summaries.h"

#include <vector>

#include "ulvano/base/text/wording.h"
#include "ulvano/service/answers.h"
#include "ulvano/service/protocol.h"

namespace ulvano::data {

namespace {

std::string priceText(const service::quoteAnswer& q) {
  using text::plural;
  if (q.estimated && q.max && *q.estimated == *q.max)
    return plural(*q.estimated, "credit") + ", max " + plural(*q.max, "credit");
  if (q.estimated && q.max) return "about " + plural(*q.estimated, "credit") + ", max " + plural(*q.max, "credit");
  if (q.estimated) return "about " + plural(*q.estimated, "credit") + ", no upper bound; pass --max-price";
  if (q.max) return "price uncertain, max " + plural(*q.max, "credit");
  return "price uncertain, no upper bound; pass --max-price";
}

}  // namespace

std::string quoteSummary(const http::answer& a, const std::string& endpoint) {
  const service::quoteAnswer q = service::readQuote(a.body);
  std::vector<std::string> parts;
  parts.push_back("estimate " + (q.capability.empty() ? endpoint : q.capability));
  const std::string headerProvider = a.header.first(service::providerHeader);
  const std::string& provider = headerProvider.empty() ? q.provider : headerProvider;
  if (!provider.empty()) parts.push_back(provider);
  parts.push_back(priceText(q));
  parts.push_back("nothing was run");
  return "ulvano: " + text::joined(parts, ", ");
}

}  // namespace ulvano::data
