// tasks result ID: one free GET for the result of a call that became a task, delivered like the
// answer of the call itself, except that no endpoint name is known.
#include "ulvano/commands/data/task_command.h"

#include "ulvano/base/failures.h"
#include "ulvano/commands/data/deliver.h"
#include "ulvano/commands/data/parameters.h"
#include "ulvano/http/query.h"

namespace ulvano::data {

std::string escapeSegment(std::string_view id) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : id) {
    bool stands = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  std::string_view("-_.~$&+:=@").find(c) != std::string_view::npos;
    if (stands) {
      out += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    }
  }
  return out;
}

void taskCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                 std::ostream& out, std::ostream& err) {
  if (args.words.size() != 3 || args.words[1] != "result") throw usageError("tasks takes result ID");
  std::string outPath = args.option("out").value;
  http::queryParameters query = genericQuery(args, {"wait"});

  std::string path = "/data/v1/_tasks/" + escapeSegment(args.words[2]);
  if (!query.empty()) path += "?" + http::encodeQuery(query);
  answerDelivery delivery("", outPath);
  const http::answer answer =
      sendFor(delivery, [&] { return c.send(cancel, "GET", path, std::nullopt, {}, &delivery); });
  delivery.deliver(answer, out, err);
}

}  // namespace ulvano::data
