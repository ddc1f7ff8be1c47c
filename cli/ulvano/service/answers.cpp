// The small answers read member by member with the one JSON reader. Nothing here fails: what
// cannot be read is left out, and the caller decides what an empty reading means.
#include "ulvano/service/answers.h"

#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/members.h"

namespace ulvano::service {

namespace {

// The first member of that name of an object's text, as received; empty when the text is no
// object or lacks it.
std::string_view member(std::string_view object, std::string_view name) {
  std::string_view found;
  bool seen = false;
  const auto top = json::readMembers(object, [&](std::string_view n, std::string_view value) {
    if (!seen && n == name) {
      found = value;
      seen = true;
    }
  });
  return top == '{' ? found : std::string_view();
}

// A member that is a string, decoded; nothing for a missing member or one of another type.
std::optional<std::string> text(std::string_view object, std::string_view name) {
  std::optional<std::string> field;
  if (!json::readText(member(object, name), field)) return std::nullopt;
  return field;
}

void readCredits(std::string_view v, quoteAnswer& q) {
  if (v.front() != '{') return;
  json::readMembers(v, [&](std::string_view name, std::string_view m) {
    if (name == "estimated")
      json::readInteger(m, q.estimated);
    else if (name == "max")
      json::readInteger(m, q.max);
  });
}

}  // namespace

searchPage readSearchPage(std::string_view body) {
  searchPage page;
  const auto list = json::readElements(member(member(body, "data"), "items"), [&](std::string_view item) {
    std::optional<std::string> name = text(item, "capability");
    if (name) page.items.push_back({std::move(*name), text(item, "title").value_or("")});
  });
  page.listed = list == '[';
  page.nextCursor = text(member(body, "page"), "nextCursor");
  return page;
}

std::vector<schemaParameter> readSchemaParameters(std::string_view body) {
  std::vector<schemaParameter> found;
  json::readElements(member(body, "params"), [&](std::string_view param) {
    std::optional<std::string> name = text(param, "name");
    if (!name) return;
    bool required = false;
    const bool typed = json::readFlag(member(param, "required"), required);
    std::vector<std::string> choices;
    json::readElements(member(param, "enum"), [&](std::string_view choice) {
      std::optional<std::string> value;
      if (json::readText(choice, value) && value) choices.push_back(std::move(*value));
    });
    found.push_back({std::move(*name), text(param, "description").value_or(""), typed && required, std::move(choices)});
  });
  return found;
}

// A body that is not one object, breaks off, goes on after the object or holds bytes that are not
// UTF-8 is not read at all.
quoteAnswer readQuote(std::string_view body) {
  if (!json::isUTF8(body)) return {};
  quoteAnswer q;
  const std::optional<char> top = json::readMembers(body, [&](std::string_view name, std::string_view m) {
    if (name == "capability")
      json::readText(m, q.capability);
    else if (name == "provider")
      json::readText(m, q.provider);
    else if (name == "credits")
      readCredits(m, q);
  });
  if (top != '{') return {};
  return q;
}

pageAnswer readPage(std::string_view page) {
  pageAnswer read;
  if (page.empty() || page.front() != '{') return read;
  read.nextCursor = text(page, "nextCursor");
  bool more = false;
  if (const std::string_view flag = member(page, "hasMore"); flag == "true" || flag == "false") {
    json::readFlag(flag, more);
    read.hasMore = more;
  }
  return read;
}

}  // namespace ulvano::service
