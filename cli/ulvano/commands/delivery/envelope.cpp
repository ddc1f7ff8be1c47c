// The envelope of an answer kept in a file, written one JSON line long.
#include "ulvano/commands/delivery/envelope.h"

#include <algorithm>
#include <cerrno>

#include "ulvano/base/json/write/writer.h"
#include "ulvano/base/text/output.h"

namespace ulvano::delivery {

void writeEnvelope(std::ostream& out, const files::privateFile& file, const std::string& path,
                   const service::answerShape& shape) {
  std::string text;
  auto flush = [&] {
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text::checkWritten(out);
    text.clear();
  };
  auto raw = [&](const std::optional<service::bodySpan>& span) {
    if (!span) {
      text += "null";
      return;
    }
    constexpr std::uint64_t piece = 1u << 20;
    json::rawCompactor compact(text);
    for (std::uint64_t at = span->begin; at < span->end; at += piece) {
      compact.feed(file.read(at, std::min(at + piece, span->end)));
      if (text.size() >= piece) flush();
    }
    compact.finish();
  };
  json::jsonValue name;
  name.v = path;
  text = "{\"bytes\":" + std::to_string(file.size()) + ",\"file\":" + json::toJSON(name) +
         ",\"items\":" + (shape.items ? std::to_string(*shape.items) : "null") + ",\"meta\":";
  raw(shape.meta);
  text += ",\"page\":";
  raw(shape.page);
  text += ",\"preview\":[";
  for (std::size_t i = 0; i < shape.preview.size(); ++i) {
    if (i) text += ',';
    raw(shape.preview[i]);
  }
  text += "]}\n";
  flush();
}

}  // namespace ulvano::delivery
