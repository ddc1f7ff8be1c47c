// The bodies of the free catalog calls. Each throws a refusal for what it cannot answer.
#pragma once

#include <string>

#include "sandbox/lib/exchange.h"

namespace ulvano::sandbox {

// Query q (words that must all appear), platform, category, provider, limit and cursor.
std::string searchBody(const request& req);
std::string schemaBody(const std::string& capability);
// Every provider, or, with the query capability, the providers of one endpoint and their prices.
std::string providersBody(const request& req);

}  // namespace ulvano::sandbox
