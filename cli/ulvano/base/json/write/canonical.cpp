// Canonical JSON through the one reader, in one pass: each value is written again as it ends, an
// array's elements straight into it, an object's members side by side and sorted when it closes.
// Nothing is kept but the texts being written and, for each member, where it lies, so that the
// memory a text takes stays a small multiple of its length.
#include "ulvano/base/json/write/canonical.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/reader.h"
#include "ulvano/base/json/write/writer.h"

namespace ulvano::json {

namespace {

// The value of a number literal: digits, without leading or trailing zeros (none for zero), times
// ten to exponent.
struct decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// Nothing for a literal whose exponent is too long to reckon with.
std::optional<decimal> decimalOf(std::string_view literal) {
  decimal d;
  std::size_t i = 0;
  if (i < literal.size() && literal[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::int64_t fraction = 0;
  bool inFraction = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      inFraction = true;
      continue;
    }
    fraction += inFraction;
    if (literal[i] != '0' || !d.digits.empty()) d.digits += literal[i];
  }
  std::int64_t exponent = 0;
  if (i < literal.size()) {
    std::string_view e = literal.substr(i + 1);
    bool negative = false;
    if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
      negative = e.front() == '-';
      e.remove_prefix(1);
    }
    while (e.size() > 1 && e.front() == '0') e.remove_prefix(1);
    if (e.size() > 15) return std::nullopt;
    for (const char c : e) exponent = exponent * 10 + (c - '0');
    if (negative) exponent = -exponent;
  }
  d.exponent = exponent - fraction;
  std::size_t zeros = 0;
  while (zeros < d.digits.size() && d.digits[d.digits.size() - 1 - zeros] == '0') ++zeros;
  d.digits.resize(d.digits.size() - zeros);
  d.exponent += static_cast<std::int64_t>(zeros);
  if (d.digits.empty()) {
    d.negative = false;
    d.exponent = 0;
  }
  return d;
}

// A string literal written again: its escapes resolved and the text written as writeJSON writes
// it, except an escaped surrogate without its pair, which stays an escape.
void appendString(std::string& out, std::string_view literal) {
  const std::string_view text = literal.substr(1, literal.size() - 2);
  if (text.find('\\') == std::string_view::npos) return appendJSONString(out, text);
  std::string decoded;
  auto flush = [&] {
    std::string quoted;
    appendJSONString(quoted, decoded);
    out.append(quoted, 1, quoted.size() - 2);
    decoded.clear();
  };
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      const std::size_t escape = std::min(text.find('\\', i), text.size());
      decoded.append(text.substr(i, escape - i));
      i = escape;
      continue;
    }
    const std::string_view simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
    if (const std::size_t k = simple.find(text[i + 1]); k != std::string_view::npos) {
      decoded += meaning[k];
      i += 2;
      continue;
    }
    char32_t code = escapedUnit(text.substr(i)).value_or(0xFFFD);
    i += 6;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const std::optional<char32_t> low = escapedUnit(text.substr(i));
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        i += 6;
      }
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
      flush();
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
      continue;
    }
    appendUTF8(decoded, code);
  }
  flush();
  out += '"';
}

// Where a member lies in its object's text: its name first, then ":" and its value.
struct member {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  std::uint64_t nameLength = 0;
};

struct container {
  char bracket = 0;
  // Written as it will stand, from its opening bracket on: an object whose members came in order,
  // as most do, needs no second copy.
  std::string text;
  std::vector<member> members;  // an object's
};

// The reader's handler: writes each value as it ends into the container around it.
class canonicalWriter {
 public:
  canonicalWriter(std::string_view text, std::size_t room) : text_(text), room_(room) {}
  std::string& result() { return top_; }

  bool wantsName(int) const { return false; }
  void name(int, std::string_view) {}
  bool onlyCounts(int) const { return false; }
  void counted(int, std::size_t) {}
  void open(char bracket, int, std::uint64_t at) {
    begin(at);
    open_.push_back(container{bracket, {}, {}});
    // The outermost is the result: sized once, it is never copied as it grows.
    if (open_.size() == 1) open_.back().text.reserve(text_.size() + room_);
    open_.back().text += bracket;
    done_ = at + 1;
  }
  void close(int, std::uint64_t after) {
    container c = std::move(open_.back());
    open_.pop_back();
    if (c.bracket == '{') {
      // The names compared as written here, which keeps apart any two names that a service
      // could read apart; members of one name keep their order.
      const auto before = [&](const member& a, const member& b) {
        return std::string_view(c.text).substr(a.at, a.nameLength) <
               std::string_view(c.text).substr(b.at, b.nameLength);
      };
      if (!std::is_sorted(c.members.begin(), c.members.end(), before)) {
        std::stable_sort(c.members.begin(), c.members.end(), before);
        std::string sorted = "{";
        sorted.reserve(open_.empty() ? c.text.capacity() : c.text.size() + 1);
        for (std::size_t i = 0; i < c.members.size(); ++i) {
          if (i) sorted += ',';
          sorted.append(c.text, c.members[i].at, c.members[i].length);
        }
        c.text = std::move(sorted);
      }
    }
    c.text += c.bracket == '{' ? '}' : ']';
    if (open_.empty())
      top_ = std::move(c.text);
    else
      open_.back().text += c.text;
    end(after);
  }
  void scalar(char first, int, std::uint64_t at, std::uint64_t after) {
    begin(at);
    const std::string_view raw = text_.substr(at, after - at);
    std::string& out = open_.empty() ? top_ : open_.back().text;
    if (first == '"')
      appendString(out, raw);
    else if (first == '-' || (first >= '0' && first <= '9'))
      out += canonicalNumber(raw);
    else
      out += raw;
    end(after);
  }

 private:
  // A value begins at at: in an object, its member's name is written first, read from the text
  // between the last thing read and the value.
  void begin(std::uint64_t at) {
    if (open_.empty()) return;
    container& c = open_.back();
    if (c.bracket == '[') {
      if (c.text.size() > 1) c.text += ',';
      return;
    }
    if (!c.members.empty()) c.text += ',';
    const std::string_view between = text_.substr(done_, at - done_);
    const std::size_t quote = between.find('"');
    std::size_t after = quote + 1;
    while (between[after] != '"') after += between[after] == '\\' ? 2 : 1;
    member m;
    m.at = c.text.size();
    appendString(c.text, between.substr(quote, after + 1 - quote));
    m.nameLength = c.text.size() - m.at;
    c.text += ':';
    c.members.push_back(m);
  }
  void end(std::uint64_t after) {
    done_ = after;
    if (open_.empty() || open_.back().bracket != '{') return;
    member& m = open_.back().members.back();
    m.length = open_.back().text.size() - m.at;
  }

  std::string_view text_;
  std::size_t room_;
  std::vector<container> open_;  // the containers around the reader, outermost first
  std::string top_;
  std::uint64_t done_ = 0;  // where the last token read ends
};

}  // namespace

std::optional<std::string> canonicalJSON(std::string_view text, std::string* reason, std::size_t room) {
  canonicalWriter writer(text, room);
  jsonReader<canonicalWriter> reader(writer);
  if (!reader.feed(text) || !reader.finish()) {
    if (reason != nullptr) *reason = reader.error();
    return std::nullopt;
  }
  return std::move(writer.result());
}

std::string canonicalNumber(std::string_view literal) {
  const std::optional<decimal> d = decimalOf(literal);
  if (!d) return std::string(literal);
  if (d->digits.empty()) return "0";
  std::string out = d->negative ? "-" : "";
  const auto n = static_cast<std::int64_t>(d->digits.size());
  const std::int64_t point = n + d->exponent;  // digits before the point
  if (d->exponent >= 0 && point <= 21) {
    out += d->digits;
    out.append(static_cast<std::size_t>(d->exponent), '0');
  } else if (point > 0 && point <= 21) {
    out.append(d->digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(d->digits, static_cast<std::size_t>(point));
  } else if (point <= 0 && point > -6) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d->digits;
  } else {
    out += d->digits.front();
    if (n > 1) {
      out += '.';
      out.append(d->digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

std::optional<std::string> plainDecimal(std::string_view literal, std::size_t longest) {
  if (!isJSONNumber(literal)) return std::nullopt;
  const std::optional<decimal> d = decimalOf(literal);
  if (!d || d->negative) return std::nullopt;
  if (d->digits.empty()) return "0";
  const auto n = static_cast<std::int64_t>(d->digits.size());
  const std::int64_t point = n + d->exponent;
  const std::int64_t length = point <= 0 ? 2 - point + n : d->exponent >= 0 ? point : n + 1;
  if (length > static_cast<std::int64_t>(longest)) return std::nullopt;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + d->digits;
  } else if (d->exponent >= 0) {
    out = d->digits + std::string(static_cast<std::size_t>(d->exponent), '0');
  } else {
    out =
        d->digits.substr(0, static_cast<std::size_t>(point)) + "." + d->digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace ulvano::json
