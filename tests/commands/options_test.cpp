// Options read into a command's struct: each value by the parser of its type, the first failure in
// the row's order reported, and a handler run with a struct that a test fills itself.
#include "ulvano/commands/options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/cases.h"
#include "support/fake_transport.h"
#include "ulvano/commands/handlers.h"
#include "ulvano/commands/table.h"

namespace ulvano::commands {
namespace {

using test::usageMessage;

// What batch's options struct holds after the line is read, or the usage failure.
std::string batchReading(const std::vector<std::string>& words) {
  std::string text;
  const std::string failure = usageMessage([&] {
    const arguments args = parse(words);
    batch::batchOptions o = batch::batchOptions::of(args);
    readOptions(findCommand("batch")->options, args, o);
    text = o.file;
    if (o.jobs) text += " jobs=" + std::to_string(*o.jobs);
    if (o.retries) text += " retries=" + std::to_string(*o.retries);
    if (o.maxSpend) text += " max-spend=" + std::to_string(o.maxSpend->thousandths()) + "/1000";
    if (o.maxPrice) text += " max-price=" + o.maxPrice->text;
    if (o.shard)
      text += " shard=" + (o.shard->automatic ? "auto" : std::to_string(o.shard->k) + "/" + std::to_string(o.shard->n));
    if (o.items) text += " items=" + *o.items;
    if (o.outDir) text += " out-dir=" + *o.outDir;
    for (const auto& [set, name] :
         {std::pair{o.resendUnknown, " resend-unknown"}, std::pair{o.retryFailed, " retry-failed"},
          std::pair{o.quiet, " quiet"}, std::pair{o.report, " report"}})
      if (set) text += name;
  });
  return failure == "<accepted>" ? text : failure;
}

TEST(batchOptions, eachValueIsReadByItsTypeAndTheFirstWrongOneIsReported) {
  const std::string jobs = "--jobs is how many calls go at once, from 1 to 64";
  const std::string retries = "--retries is how many times a call is asked again, from 0 to 100";
  const std::string spend = "--max-spend is a number of Credits, such as 5000";
  const std::string price = "--max-price is a number of Credits, such as 20";
  const std::string shard = "--shard is K/N, shard K of N, such as 2/4, or auto";
  const std::string report =
      " does not go with --report: it sends nothing, and reads every shard; it takes --out-dir and --items";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"batch", "f"}, "f"},
      {{"batch", "f", "--jobs", "64", "--retries", "0"}, "f jobs=64 retries=0"},
      {{"batch", "f", "--jobs", "0"}, jobs},
      {{"batch", "f", "--jobs", "65"}, jobs},
      {{"batch", "f", "--jobs=", "--retries", "x"}, jobs},
      {{"batch", "f", "--jobs", "+4"}, jobs},
      {{"batch", "f", "--jobs", "0000000004"}, jobs},
      {{"batch", "f", "--retries", "101"}, retries},
      {{"batch", "f", "--max-spend", "12.5", "--max-price", "0.25"}, "f max-spend=12500/1000 max-price=0.25"},
      {{"batch", "f", "--max-spend", "0.0001"}, "f max-spend=1/1000"},
      {{"batch", "f", "--max-spend", "5."}, spend},
      {{"batch", "f", "--max-spend", "1e3"}, spend},
      {{"batch", "f", "--max-price", "-1"}, price},
      {{"batch", "f", "--shard", "2/4"}, "f shard=2/4"},
      {{"batch", "f", "--shard", "1000000/1000000"}, "f shard=1000000/1000000"},
      {{"batch", "f", "--shard", "5/4"}, shard},
      {{"batch", "f", "--shard", "0/4"}, shard},
      {{"batch", "f", "--shard", "1/1000001"}, shard},
      {{"batch", "f", "--shard", "2"}, shard},
      {{"batch", "f", "--shard", "/4"}, shard},
      {{"batch", "f", "--shard", "auto"}, "f shard=auto"},
      {{"batch", "f", "--shard", "Auto"}, shard},
      {{"batch", "f", "--report", "--out-dir", "d", "--items", "i"}, "f items=i out-dir=d report"},
      {{"batch", "f", "--report", "--shard", "auto"}, "--shard" + report},
      {{"batch", "f", "--max-spend", "10", "--report"}, "--max-spend" + report},
      {{"batch", "f", "--report", "--quiet"}, "--quiet" + report},
      {{"batch", "-", "--report"}, "batch - needs --out-dir"},
      {{"batch", "f", "--quiet", "--retry-failed", "--resend-unknown", "--items", "i", "--out-dir", "d"},
       "f items=i out-dir=d resend-unknown retry-failed quiet"},
      // The words first, then the options in the order batch checks them.
      {{"batch", "--jobs", "0"}, "batch takes FILE, JSON Lines of calls (- for standard input)"},
      {{"batch", "f", "--items", "a", "--items", "b", "--retries", "x"}, retries},
      {{"batch", "f", "--jobs", "1", "--jobs", "2", "--max-spend", "x"}, "duplicate flag --jobs"},
      {{"batch", "f", "--out-dir", "a", "--out-dir", "b", "--shard", "x"}, shard},
      {{"batch", "-"}, "batch - needs --out-dir"},
      {{"batch", "-", "--out-dir="}, "batch - needs --out-dir"},
      {{"batch", "-", "--quiet", "--quiet"}, "batch - needs --out-dir"},
      {{"batch", "-", "--out-dir", "d", "--quiet", "--quiet"}, "duplicate flag --quiet"},
  };
  for (const auto& [words, reading] : cases) EXPECT_EQ(batchReading(words), reading) << test::join(words);
}

// A row binds each option to a field of the struct that its handler takes; one that names a field
// of another type is a mistake of the table, found when the table is built.
TEST(option, aFieldOfAnotherTypeIsRefusedWhenTheRowIsBuilt) {
  const option count{"n", valueType::count, "a count", "wrong", {1, 2}};
  EXPECT_THROW(count.into(&batch::batchOptions::items), std::logic_error);
  EXPECT_THROW((option{"q", valueType::flag, "a flag"}.into(&batch::batchOptions::jobs)), std::logic_error);
  EXPECT_NO_THROW(count.into(&batch::batchOptions::jobs));
}

// The handler's seam: a struct filled by the test, with no command line, makes the same request.
TEST(dataOptions, aHandlerRunsWithAStructThatATestFills) {
  auto http = std::make_shared<test::fakeTransport>();
  const http::cancellation cancel;
  std::ostringstream out, err;
  data::dataOptions o;
  o.endpoint = "x/search";
  o.quote = true;
  o.parameters["q"] = {"cats"};
  o.provider = "p1";
  o.maxPrice = service::creditsIn("20");
  try {
    data::dataCommand(cancel, service::newClient("http://127.0.0.1:1", "k", http), o, out, err);
  } catch (const std::exception&) {
    // Only the request is looked at.
  }
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->requests[0].url, "http://127.0.0.1:1/data/v1/x/search?provider=p1&q=cats");
  std::string headers;
  for (const auto& [name, value] : http->requests[0].headers)
    if (name.starts_with("X-Router")) headers += name + ": " + value + "\n";
  EXPECT_EQ(headers, "X-Router-Cost-Mode: quote\nX-Router-Max-Price-USD: 0.020\n");
}

}  // namespace
}  // namespace ulvano::commands
