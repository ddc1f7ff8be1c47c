// Each type's reading of an option's value, by the one parser of that type.
#include "ulvano/commands/options.h"

#include "ulvano/base/text/count.h"

namespace ulvano::commands::detail {

void wrongValue(const option& o) { throw usageError(std::string(o.wrong)); }

void readInto(const option&, const std::string&, bool& field) { field = true; }

void readInto(const option&, const std::string& value, std::optional<std::string>& field) { field = value; }

void readInto(const option& o, const std::string& value, std::optional<long>& field) {
  field = text::countIn(value, o.range.low, o.range.high);
  if (!field) wrongValue(o);
}

void readInto(const option& o, const std::string& value, std::optional<service::credits>& field) {
  field = service::creditsIn(value);
  if (!field) wrongValue(o);
}

void readInto(const option& o, const std::string& value, std::optional<kOfN>& field) {
  constexpr long most = 1000000;
  if (value == "auto") {
    field = kOfN{1, 1, true};
    return;
  }
  const std::size_t slash = value.find('/');
  const auto n = slash == std::string::npos ? std::nullopt : text::countIn(value.substr(slash + 1), 1, most);
  const auto k = n ? text::countIn(value.substr(0, slash), 1, *n) : std::nullopt;
  if (!k) wrongValue(o);
  field = kOfN{static_cast<std::uint32_t>(*k), static_cast<std::uint32_t>(*n)};
}

void readInto(const option& o, const std::string& value, std::optional<pageCount>& field) {
  if (value == "all") {
    field = pageCount{0, true};
    return;
  }
  const auto n = text::countIn(value, 1, 0xFFFFFFFFL);
  if (!n) wrongValue(o);
  field = pageCount{static_cast<std::uint32_t>(*n), false};
}

bool holds(valueType type, const bool*) { return type == valueType::flag; }

bool holds(valueType type, const std::optional<std::string>*) {
  return type == valueType::text || type == valueType::file || type == valueType::folder ||
         type == valueType::jsonOrFile;
}

bool holds(valueType type, const std::optional<long>*) { return type == valueType::count; }

bool holds(valueType type, const std::optional<service::credits>*) { return type == valueType::credits; }

bool holds(valueType type, const std::optional<kOfN>*) { return type == valueType::kOfN; }

bool holds(valueType type, const std::optional<pageCount>*) { return type == valueType::pages; }

}  // namespace ulvano::commands::detail
