// data and quote: the paid call and its price-only twin.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "ulvano/commands/arguments.h"
#include "ulvano/commands/options.h"
#include "ulvano/service/client.h"
#include "ulvano/service/credits.h"

namespace ulvano::data {

struct dataOptions {
  std::string endpoint;              // PLATFORM/ACTION
  bool quote = false;                // the command word was quote
  http::queryParameters parameters;  // the endpoint's, from --NAME VALUE, in the order given
  std::optional<std::string> json, provider, wait, out;
  std::optional<service::credits> maxPrice;
  bool dryRun = false;

  // The endpoint and the parameters of the line; throws usageError for a wrong endpoint name.
  static dataOptions of(const commands::arguments& args);
  // A quote writes no file: throws usageError for a non-empty --out.
  static void outIsPaid(const dataOptions& o);
};

void dataCommand(const http::cancellation& cancel, const service::client& c, const dataOptions& o, std::ostream& out,
                 std::ostream& err);

}  // namespace ulvano::data
