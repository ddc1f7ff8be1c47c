// Writing JSON: our own values as one line of compact JSON, and texts held as received compacted,
// both with the same escapes. Large raw values go through in long runs, without copies.
#include "ulvano/base/json/write/writer.h"

#include <array>
#include <stdexcept>

#include "ulvano/base/json/lexical.h"

namespace ulvano::json {
namespace {

// The escape of a byte or sequence that must not appear as itself inside a string we write:
// < > & so that the output can be embedded in HTML, the line and paragraph separators for
// JavaScript. Sets length to the bytes it replaces; empty when the byte at i stays.
std::string_view htmlSafeEscape(std::string_view text, std::size_t i, std::size_t& length) {
  length = 1;
  switch (text[i]) {
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    case '&':
      return "\\u0026";
    case '\xE2':
      if (i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        length = 3;
        return text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      }
      break;
    default:
      break;
  }
  return {};
}

void appendString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::string_view escape = htmlSafeEscape(text, i, length);
    char control[] = "\\u00XX";
    if (escape.empty()) {
      switch (c) {
        case '"':
          escape = "\\\"";
          break;
        case '\\':
          escape = "\\\\";
          break;
        case '\n':
          escape = "\\n";
          break;
        case '\r':
          escape = "\\r";
          break;
        case '\t':
          escape = "\\t";
          break;
        case '\b':
          escape = "\\b";
          break;
        case '\f':
          escape = "\\f";
          break;
        default:
          if (c < 0x20) {
            control[4] = hex[c >> 4];
            control[5] = hex[c & 0xF];
            escape = control;
          }
      }
    }
    if (escape.empty()) {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    out += escape;
    i += length;
    run = i;
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

void appendRaw(std::string& out, std::string_view raw) {
  rawCompactor compact(out);
  compact.feed(raw);
  compact.finish();
}

}  // namespace

// The bytes inside a string that need a second look; the rest is copied in long runs.
void rawCompactor::feed(std::string_view piece) {
  static constexpr auto needsLook = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'"', '\\', '<', '>', '&', '\xE2'}) table[c] = true;
    return table;
  }();
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(piece);
    carry_.clear();
    piece = joined;
  }
  const std::string_view raw = piece;
  const std::size_t n = raw.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < n) {
    if (!inString_) {
      if (isJSONSpace(raw[i])) {
        out_.append(raw, run, i - run);
        while (i < n && isJSONSpace(raw[i])) ++i;
        run = i;
        continue;
      }
      any_ = true;
      inString_ = raw[i] == '"';
      ++i;
      continue;
    }
    while (i < n && !needsLook[static_cast<unsigned char>(raw[i])]) ++i;
    if (i == n) break;
    if (raw[i] == '"') {
      inString_ = false;
      ++i;
      continue;
    }
    // An escape or a separator cut by the end of the piece waits for the rest of it. A string may
    // hold any bytes, so 0xE2 waits only while what follows it can still make a separator.
    if ((raw[i] == '\\' && i + 1 == n) || (raw[i] == '\xE2' && (i + 1 == n || (i + 2 == n && raw[i + 1] == '\x80')))) {
      out_.append(raw, run, i - run);
      carry_.assign(raw.substr(i));
      return;
    }
    if (raw[i] == '\\') {
      i += 2;  // the escaped character stays as received
      continue;
    }
    std::size_t length = 1;
    const std::string_view escape = htmlSafeEscape(raw, i, length);
    if (escape.empty()) {
      ++i;
      continue;
    }
    out_.append(raw, run, i - run);
    out_ += escape;
    i += length;
    run = i;
  }
  out_.append(raw, run, n - run);
}

void rawCompactor::finish() {
  out_ += carry_;
  carry_.clear();
  if (inString_) throw std::runtime_error("json: unterminated string in a raw value");
  if (!any_) out_ += "null";  // nothing held is no value
}

namespace {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
// Clang before 17 does not deduce an aggregate's template arguments without this.
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

void appendValue(std::string& out, const jsonValue& value);

// About the size of the text, so that it is allocated once: growing it piece by piece would
// hold the old and the new copy of an envelope with large raw values at the same time.
std::size_t sizeHint(const jsonValue& value) {
  return std::visit(overloaded{
                        [](const std::string& s) { return s.size() + 2; },
                        [](const rawJSON& r) { return r.text.size(); },
                        [](const jsonArray& items) {
                          std::size_t n = 2;
                          for (const auto& item : items) n += sizeHint(item) + 1;
                          return n;
                        },
                        [](const jsonObject& members) {
                          std::size_t n = 2;
                          for (const auto& [key, member] : members) n += key.size() + 4 + sizeHint(member);
                          return n;
                        },
                        [](const auto&) { return std::size_t{20}; },
                    },
                    value.v);
}

void appendValue(std::string& out, const jsonValue& value) {
  std::visit(overloaded{
                 [&](std::nullptr_t) { out += "null"; },
                 [&](bool b) { out += b ? "true" : "false"; },
                 [&](std::int64_t n) { out += std::to_string(n); },
                 [&](const std::string& s) { appendString(out, s); },
                 [&](const rawJSON& r) { appendRaw(out, r.text); },
                 [&](const jsonArray& items) {
                   out += '[';
                   for (std::size_t i = 0; i < items.size(); ++i) {
                     if (i > 0) out += ',';
                     appendValue(out, items[i]);
                   }
                   out += ']';
                 },
                 [&](const jsonObject& members) {
                   out += '{';
                   bool first = true;
                   for (const auto& [key, member] : members) {
                     if (!first) out += ',';
                     first = false;
                     appendString(out, key);
                     out += ':';
                     appendValue(out, member);
                   }
                   out += '}';
                 },
             },
             value.v);
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text) { appendString(out, text); }

std::string toJSON(const jsonValue& value) {
  std::string text;
  text.reserve(sizeHint(value) + 1);
  appendValue(text, value);
  return text;
}

}  // namespace ulvano::json
