// The one-line summary of a quote.
#pragma once

#include <string>

#include "ulvano/http/answer.h"

namespace ulvano::data {

std::string quoteSummary(const http::answer& a, const std::string& endpoint);

}  // namespace ulvano::data
