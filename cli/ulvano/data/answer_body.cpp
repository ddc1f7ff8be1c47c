// Reading a finished answer. The reader checks only what it visits, so every value is walked
// once; strings and numbers are checked on their raw text, since unescaping every string would
// cost more memory than the answer itself and the number getters refuse valid literals.
#include "ulvano/data/answer_body.h"

#include <cstring>
#include <stdexcept>

#include "ulvano/client/json_text.h"
#include "ulvano/data/json_fields.h"

namespace ulvano::data {

namespace {

namespace od = simdjson::ondemand;

constexpr std::size_t previewLength = 3;

// The walk recurses once per level and the reader itself keeps no limit, so deeper nesting is
// refused rather than followed into a stack overflow.
constexpr int maxNesting = 1000;

struct invalidUTF8 {};

[[noreturn, gnu::noinline]] void fail(simdjson::error_code error) {
  if (error == simdjson::UTF8_ERROR) throw invalidUTF8{};
  throw std::runtime_error(simdjson::error_message(error));
}

// Every value passes through here, so the failure is kept out of line.
inline void check(simdjson::error_code error) {
  if (error) [[unlikely]]
    fail(error);
}

template <typename T>
T unwrap(simdjson::simdjson_result<T>&& result) {
  T value;
  check(std::move(result).get(value));
  return value;
}

std::string_view trimEnd(std::string_view text) {
  while (!text.empty() && client::isJSONSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks the escape at p and returns the position after it.
const char* skipEscape(const char* p) {
  switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return p + 2;
    case 'u':
      if (isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5])) return p + 6;
      break;
    default:
      break;
  }
  throw std::runtime_error("invalid escape in a string");
}

// The contents of a string between its quotes; control characters were refused when the
// reader indexed the text, so only the escapes are left to check.
void checkStringContents(const char* p, const char* end) {
  constexpr std::ptrdiff_t worthASearch = 48;
  while (end - p > worthASearch) {
    p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (!p) return;
    p = skipEscape(p);
  }
  while (p < end) p = *p == '\\' ? skipEscape(p) : p + 1;
}

// A key as the reader hands it, checked: its text from after the opening quote up to the closing
// one, and whether it holds escapes.
struct keyText {
  std::string_view text;
  bool escaped = false;
};

keyText checkKey(od::raw_json_string key) {
  const char* begin = key.raw();
  const char* p = begin;
  bool escaped = false;
  while (*p != '"') {
    if (*p == '\\') {
      escaped = true;
      p = skipEscape(p);
    } else {
      ++p;
    }
  }
  return {{begin, static_cast<std::size_t>(p - begin)}, escaped};
}

std::string_view checkScalar(std::string_view token) {
  const std::string_view text = trimEnd(token);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    checkStringContents(text.data() + 1, text.data() + text.size() - 1);
    return text;
  }
  if (text == "true" || text == "false" || text == "null" || client::isJSONNumber(text)) return text;
  throw std::runtime_error("invalid value " + std::string(text.substr(0, 32)));
}

const char* kindOf(char first) {
  switch (first) {
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    default:
      return "a number";
  }
}

// Walks a document, checking every value in it and noting where each one lies in the text.
class walker {
 public:
  walker(od::document& doc, const char* end) : doc_(doc), end_(end) {}

  answerBody root() {
    answerBody body;
    const std::string_view token = unwrap(doc_.raw_json_token());
    if (token.front() == '[') throw std::runtime_error("found an array where an object belongs");
    if (token.front() != '{') {
      if (checkScalar(token) != "null")
        throw std::runtime_error(std::string("found ") + kindOf(token.front()) + " where an object belongs");
      // The literal null reads as an object without members.
      if (token.data() + token.size() != end_) throw std::runtime_error("more text after the JSON value");
      return body;
    }
    for (auto member : unwrap(doc_.get_object())) {
      od::field f = unwrap(std::move(member));
      const std::string_view name = nameOf(f);
      if (name == "data")
        data(f.value(), body);
      else if (name == "meta")
        body.meta = walk(f.value());
      else if (name == "page")
        body.page = walk(f.value());
      else
        walk(f.value());
    }
    const char* rest = nullptr;
    if (!doc_.current_location().get(rest)) throw std::runtime_error("more text after the JSON value");
    return body;
  }

 private:
  // The member name of a field, checked; only a name with escapes is decoded, once.
  static std::string_view nameOf(od::field& f) {
    const keyText key = checkKey(f.key());
    if (!key.escaped) return key.text;
    return unwrap(f.unescaped_key());
  }

  // Where the value that starts at start ends: before the white space ahead of the next token.
  std::string_view through(const char* start) {
    const char* next = nullptr;
    if (doc_.current_location().get(next)) next = end_;
    return trimEnd({start, static_cast<std::size_t>(next - start)});
  }

  // One more container open around the walk, for as long as it lives.
  class level {
   public:
    explicit level(int& depth) : depth_(depth) {
      if (++depth_ > maxNesting)
        throw std::runtime_error("nesting deeper than " + std::to_string(maxNesting) + " levels");
    }
    ~level() { --depth_; }
    level(const level&) = delete;
    level& operator=(const level&) = delete;

   private:
    int& depth_;
  };

  std::string_view walk(od::value& v) {
    const std::string_view token = v.raw_json_token();
    switch (token.front()) {
      case '{': {
        const level open(depth_);
        for (auto member : unwrap(v.get_object())) {
          od::field f = unwrap(std::move(member));
          checkKey(f.key());
          walk(f.value());
        }
        return through(token.data());
      }
      case '[': {
        const level open(depth_);
        for (auto element : unwrap(v.get_array())) walk(unwrap(std::move(element)));
        return through(token.data());
      }
      default:
        return checkScalar(token);
    }
  }

  std::string_view walk(od::value&& v) { return walk(v); }

  // "data": when it is an object whose "items" is an array, that array is the items list. The
  // last of repeated members counts, as it would for a decoder filling a record.
  void data(od::value& v, answerBody& body) {
    dropList(body);
    if (!opens(v, '{')) return;
    const level open(depth_);
    for (auto member : unwrap(v.get_object())) {
      od::field f = unwrap(std::move(member));
      if (nameOf(f) == "items")
        items(f.value(), body);
      else
        walk(f.value());
    }
  }

  void items(od::value& v, answerBody& body) {
    dropList(body);
    if (!opens(v, '[')) return;
    const level open(depth_);
    std::size_t count = 0;
    for (auto element : unwrap(v.get_array())) {
      const std::string_view item = walk(unwrap(std::move(element)));
      if (count < previewLength) body.preview.push_back(item);
      ++count;
    }
    body.items = count;
  }

  static void dropList(answerBody& body) {
    body.items.reset();
    body.preview.clear();
  }

  // Whether v opens with the bracket; a value that does not is walked here.
  bool opens(od::value& v, char bracket) {
    if (v.raw_json_token().front() == bracket) return true;
    walk(v);
    return false;
  }

  od::document& doc_;
  const char* end_;
  int depth_ = 1;  // the root object
};

// What "meta" says, read from its raw text, which is already known to be JSON.
callMeta readCallMeta(od::parser& parser, std::string_view meta, std::size_t capacity) {
  callMeta call;
  od::document doc;
  od::object object;
  if (parser.iterate(simdjson::padded_string_view(meta.data(), meta.size(), capacity)).get(doc) ||
      doc.get_object().get(object))
    return call;
  for (auto member : object) {
    od::field f;
    if (std::move(member).get(f)) break;
    if (f.key() == "capability")
      readText(f.value(), call.Capability);
    else if (f.key() == "provider")
      readText(f.value(), call.Provider);
    else if (f.key() == "requestId")
      readText(f.value(), call.RequestID);
    else if (f.key() == "estimatedCredits")
      readInteger(f.value(), call.EstimatedCredits);
    else if (f.key() == "credits")
      readInteger(f.value(), call.Credits);
  }
  return call;
}

answerBody readPadded(od::parser& parser, simdjson::padded_string_view text) {
  od::document doc = unwrap(parser.iterate(text));
  answerBody body = walker(doc, text.data() + text.size()).root();
  if (body.meta && body.meta->front() == '{') {
    const char* bufferEnd = text.data() + text.capacity();
    body.call = readCallMeta(parser, *body.meta, static_cast<std::size_t>(bufferEnd - body.meta->data()));
  }
  return body;
}

// Length of the UTF-8 sequence at p, or 0 when it is not one (overlong forms, surrogates and
// code points past U+10FFFF included).
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < left && p[i] >= low && p[i] <= high;
  };
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
  if (c == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  if (c == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (c >= 0xE1 && c <= 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
  if (c == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  if (c == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

// A copy of the text in which every byte that is not part of a UTF-8 sequence reads '?'. Such
// bytes are never JSON punctuation, so the copy is JSON exactly when the text would be JSON
// with those bytes allowed in strings, and every value sits at the same offset.
simdjson::padded_string withoutInvalidUTF8(std::string_view text) {
  simdjson::padded_string copy(text.data(), text.size());
  auto* p = reinterpret_cast<unsigned char*>(copy.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t n = sequenceLength(p, end);
    if (n == 0)
      *p++ = '?';
    else
      p += n;
  }
  return copy;
}

std::string_view rebased(std::string_view view, const char* from, const char* to) {
  return {to + (view.data() - from), view.size()};
}

// The views of a reading of a copy, moved to the same places in the body.
answerBody pointedAt(answerBody read, const char* copy, const char* body) {
  if (copy == body) return read;
  for (auto* raw : {&read.meta, &read.page})
    if (*raw) *raw = rebased(**raw, copy, body);
  for (auto& item : read.preview) item = rebased(item, copy, body);
  return read;
}

}  // namespace

answerBody readAnswerBody(std::string_view body, std::size_t capacity) {
  od::parser parser;
  simdjson::padded_string copy;
  try {
    const simdjson::padded_string_view text = paddedView(body, capacity, copy);
    try {
      return pointedAt(readPadded(parser, text), text.data(), body.data());
    } catch (const invalidUTF8&) {
    }
    // Bytes that are not UTF-8 inside strings are part of an answer the user has paid for, so
    // the reading sees them replaced while the views point to the body as received.
    copy = withoutInvalidUTF8(body);
    return pointedAt(readPadded(parser, copy), copy.data(), body.data());
  } catch (const invalidUTF8&) {
    throw std::runtime_error(simdjson::error_message(simdjson::UTF8_ERROR));
  }
}

}  // namespace ulvano::data
