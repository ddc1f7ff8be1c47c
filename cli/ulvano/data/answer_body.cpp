// Reading the answer of a data call or a task fetch. The JSON reader checks only what it visits,
// so every value is walked once; strings and numbers are checked on their raw text, since
// unescaping every string would cost more memory than the answer itself and the number getters
// refuse valid literals.
// The reader refuses bytes that are not UTF-8 anywhere, but such bytes inside strings are still
// an answer the user has paid for: that answer is walked again by a byte reader of our own,
// which allows them, instead of through a cleaned copy that would double the memory.
#include "ulvano/data/answer_body.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ulvano/client/json_text.h"
#include "ulvano/data/json_fields.h"

namespace ulvano::data {

namespace {

namespace od = simdjson::ondemand;

constexpr std::size_t previewLength = 3;

// Both readers recurse once per level and the JSON reader keeps no limit of its own, so deeper
// nesting is refused rather than followed into a stack overflow.
constexpr int maxNesting = 1000;

[[noreturn]] void notJSON(const std::string& reason) { throw std::runtime_error(reason); }

struct invalidUTF8 {};

[[noreturn, gnu::noinline]] void fail(simdjson::error_code error) {
  if (error == simdjson::UTF8_ERROR) throw invalidUTF8{};
  notJSON(simdjson::error_message(error));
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

// One more container open around a walk, for as long as it lives.
class level {
 public:
  explicit level(int& depth) : depth_(depth) {
    if (++depth_ > maxNesting) notJSON("nesting deeper than " + std::to_string(maxNesting) + " levels");
  }
  ~level() { --depth_; }
  level(const level&) = delete;
  level& operator=(const level&) = delete;

 private:
  int& depth_;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks the escape at p, inside a string that ends before end, and returns the position after it.
const char* skipEscape(const char* p, const char* end) {
  const std::ptrdiff_t left = end - p;
  switch (left >= 2 ? p[1] : '\0') {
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
      if (left >= 6 && isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5])) return p + 6;
      break;
    default:
      break;
  }
  notJSON("invalid escape in a string");
}

// true, false, null or a number, exactly.
bool isLiteral(std::string_view text) {
  return text == "true" || text == "false" || text == "null" || client::isJSONNumber(text);
}

const char* kindOf(char first) {
  switch (first) {
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    default:
      return "a number";
  }
}

// A member name as it stands between its quotes, and whether it holds escapes.
struct memberName {
  std::string_view text;
  bool escaped = false;
};

// What deliver keeps of an answer, gathered the same way whichever reader walks it. A reader
// offers: root(each) for the members of the top-level object (refusing any other top-level
// value but null, and anything after it), first(v) for the first character of a value,
// members(v, each) and elements(v, each) to walk into an object or an array, and walk(v), which
// checks a whole value and returns its text.
template <typename Reader>
class gatherer {
 public:
  explicit gatherer(Reader& reader) : r_(reader) {}

  answerBody gather() {
    r_.root([&](std::string_view name, auto& v) {
      if (name == "data")
        data(v);
      else if (name == "meta")
        body_.meta = r_.walk(v);
      else if (name == "page")
        body_.page = r_.walk(v);
      else if (name == "task")
        body_.task = r_.walk(v);
      else
        r_.walk(v);
    });
    return std::move(body_);
  }

 private:
  // "data": when it is an object whose "items" is an array, that array is the items list. The
  // last of repeated members counts, as it would for a decoder filling a record.
  template <typename Value>
  void data(Value& v) {
    if (!opensWithList(v, '{')) return;
    r_.members(v, [&](std::string_view name, auto& member) {
      if (name == "items")
        items(member);
      else
        r_.walk(member);
    });
  }

  template <typename Value>
  void items(Value& v) {
    if (!opensWithList(v, '[')) return;
    std::size_t count = 0;
    r_.elements(v, [&](auto& element) {
      const std::string_view item = r_.walk(element);
      if (count < previewLength) body_.preview.push_back(item);
      ++count;
    });
    body_.items = count;
  }

  // A new "data" or "items" replaces what an earlier one gave; whether this one opens with the
  // bracket that can lead to a list (one that does not is walked here).
  template <typename Value>
  bool opensWithList(Value& v, char bracket) {
    body_.items.reset();
    body_.preview.clear();
    if (r_.first(v) == bracket) return true;
    r_.walk(v);
    return false;
  }

  Reader& r_;
  answerBody body_;
};

// The JSON reader's walk over the text it has indexed.
class indexedReader {
 public:
  indexedReader(od::document& doc, const char* end) : doc_(doc), end_(end) {}

  template <typename Each>
  void root(Each each) {
    const std::string_view token = unwrap(doc_.raw_json_token());
    if (token.front() == '{') {
      for (auto member : unwrap(doc_.get_object())) {
        od::field f = unwrap(std::move(member));
        each(nameOf(f), f.value());
      }
      const char* rest = nullptr;
      if (!doc_.current_location().get(rest)) notJSON("more text after the JSON value");
      return;
    }
    if (token.front() == '[' || checkScalar(token) != "null")
      notJSON(std::string("found ") + kindOf(token.front()) + " where an object belongs");
    // The literal null reads as an object without members.
    if (token.data() + token.size() != end_) notJSON("more text after the JSON value");
  }

  char first(od::value& v) { return v.raw_json_token().front(); }

  template <typename Each>
  void members(od::value& v, Each each) {
    const level open(depth_);
    for (auto member : unwrap(v.get_object())) {
      od::field f = unwrap(std::move(member));
      each(nameOf(f), f.value());
    }
  }

  template <typename Each>
  void elements(od::value& v, Each each) {
    const level open(depth_);
    for (auto element : unwrap(v.get_array())) {
      od::value e = unwrap(std::move(element));
      each(e);
    }
  }

  std::string_view walk(od::value& v) {
    const std::string_view token = v.raw_json_token();
    switch (token.front()) {
      case '{':
        members(v, [&](std::string_view, od::value& member) { walk(member); });
        return through(token.data());
      case '[':
        elements(v, [&](od::value& element) { walk(element); });
        return through(token.data());
      default:
        return checkScalar(token);
    }
  }

 private:
  // The reader has refused control characters in strings and unclosed strings while indexing
  // the text, so only the escapes are left to check.
  static void checkStringContents(const char* p, const char* end) {
    constexpr std::ptrdiff_t worthASearch = 48;
    while (end - p > worthASearch) {
      p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
      if (!p) return;
      p = skipEscape(p, end);
    }
    while (p < end) p = *p == '\\' ? skipEscape(p, end) : p + 1;
  }

  // A token runs to the next one; the white space before it is not part of the value.
  static std::string_view checkScalar(std::string_view token) {
    const std::string_view text = trimJSONSpace(token);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      checkStringContents(text.data() + 1, text.data() + text.size() - 1);
      return text;
    }
    if (!isLiteral(text)) notJSON("invalid value " + std::string(text.substr(0, 32)));
    return text;
  }

  // The member name, checked; only a name with escapes is decoded, once.
  static std::string_view nameOf(od::field& f) {
    const char* begin = f.key().raw();
    const char* p = begin;
    bool escaped = false;
    while (*p != '"') {
      if (*p == '\\') {
        escaped = true;
        // The closing quote lies ahead, so the escape can be read whole.
        p = skipEscape(p, p + 6);
      } else {
        ++p;
      }
    }
    const std::string_view raw(begin, static_cast<std::size_t>(p - begin));
    if (!escaped) return raw;
    // The reader refuses to decode a lone surrogate escape, which JSON allows; such a name is
    // none of the names looked for, and its raw text, backslash and all, matches none of them.
    std::string_view name;
    if (f.unescaped_key().get(name)) return raw;
    return name;
  }

  // Where the container that starts at start ends: before the white space ahead of the next token.
  std::string_view through(const char* start) {
    const char* next = nullptr;
    if (doc_.current_location().get(next)) next = end_;
    return trimJSONSpace({start, static_cast<std::size_t>(next - start)});
  }

  od::document& doc_;
  const char* end_;
  int depth_ = 1;  // the root object
};

// A reader of its own, byte by byte, for the grammar of JSON with any byte of 0x80 and above
// allowed inside strings. Values are handed out as the position of the cursor.
class byteReader {
 public:
  struct here {};

  explicit byteReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  template <typename Each>
  void root(Each each) {
    skipSpace();
    if (p_ == end_) notJSON("no JSON found");
    here v;
    if (*p_ == '{') {
      members(v, each);
    } else {
      const char first = *p_;
      if (walk(v) != "null") notJSON(std::string("found ") + kindOf(first) + " where an object belongs");
    }
    skipSpace();
    if (p_ != end_) notJSON("more text after the JSON value");
  }

  char first(here&) const { return *p_; }

  template <typename Each>
  void members(here&, Each each) {
    container('}', [&] {
      expect('"');
      const memberName name = string();
      skipSpace();
      expect(':');
      skipSpace();
      here v;
      if (name.escaped)
        each(decoded(name.text), v);
      else
        each(name.text, v);
    });
  }

  template <typename Each>
  void elements(here&, Each each) {
    container(']', [&] {
      here v;
      each(v);
    });
  }

  std::string_view walk(here& v) {
    const char* start = p_;
    if (p_ == end_) notJSON("the text ends where a value belongs");
    switch (*p_) {
      case '{':
        members(v, [&](std::string_view, here& member) { walk(member); });
        break;
      case '[':
        elements(v, [&](here& element) { walk(element); });
        break;
      case '"':
        expect('"');
        string();
        break;
      default:
        while (p_ < end_ && !isDelimiter(*p_)) ++p_;
        if (!isLiteral({start, static_cast<std::size_t>(p_ - start)}))
          notJSON("invalid value " + std::string(start, std::min<std::size_t>(p_ - start, 32)));
    }
    return {start, static_cast<std::size_t>(p_ - start)};
  }

 private:
  static bool isDelimiter(char c) { return client::isJSONSpace(c) || c == ',' || c == ':' || c == ']' || c == '}'; }

  void skipSpace() {
    while (p_ < end_ && client::isJSONSpace(*p_)) ++p_;
  }

  void expect(char c) {
    if (p_ == end_ || *p_ != c) notJSON(std::string("expected ") + c);
    ++p_;
  }

  // The members or elements of the container at the cursor, each read by one, with the cursor
  // ending after its closing bracket.
  template <typename One>
  void container(char closing, One one) {
    const level open(depth_);
    ++p_;
    skipSpace();
    if (p_ < end_ && *p_ == closing) {
      ++p_;
      return;
    }
    for (;;) {
      skipSpace();
      one();
      skipSpace();
      if (p_ == end_ || *p_ != ',') break;
      ++p_;
    }
    expect(closing);
  }

  // The rest of a string after its opening quote; the cursor ends after the closing quote.
  memberName string() {
    const char* begin = p_;
    bool escaped = false;
    for (;;) {
      if (p_ == end_) notJSON("the text ends inside a string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) notJSON("a control character in a string");
      if (c == '\\') {
        escaped = true;
        p_ = skipEscape(p_, end_);
      } else {
        ++p_;
      }
    }
    const memberName name{{begin, static_cast<std::size_t>(p_ - begin)}, escaped};
    ++p_;
    return name;
  }

  // A name with escapes, decoded from its literal, whose quotes stand on either side of it.
  std::string_view decoded(std::string_view text) {
    decodedName_ = client::unescapedString({text.data() - 1, text.size() + 2}).value_or("");
    return decodedName_;
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
  std::string decodedName_;
};

// Hands each member of the object that text holds to each(key, value); nothing when the text
// is not an object, and no more members after one that cannot be read.
template <typename Each>
void readMembers(od::parser& parser, simdjson::padded_string_view text, Each each) {
  od::document doc;
  od::object object;
  if (parser.iterate(text).get(doc) || doc.get_object().get(object)) return;
  for (auto member : object) {
    od::field f;
    if (std::move(member).get(f)) return;
    each(f.key(), f.value());
  }
}

// What "meta" says, read from its raw text, which is already known to be JSON.
callMeta readCallMeta(od::parser& parser, simdjson::padded_string_view meta) {
  callMeta call;
  readMembers(parser, meta, [&](od::raw_json_string key, od::value& v) {
    if (key == "capability")
      readText(v, call.Capability);
    else if (key == "provider")
      readText(v, call.Provider);
    else if (key == "requestId")
      readText(v, call.RequestID);
    else if (key == "estimatedCredits")
      readInteger(v, call.EstimatedCredits);
    else if (key == "credits")
      readInteger(v, call.Credits);
  });
  return call;
}

// The "id" of a task answer's "task" object.
std::string readTaskID(od::parser& parser, simdjson::padded_string_view task) {
  std::string id;
  readMembers(parser, task, [&](od::raw_json_string key, od::value& v) {
    if (key == "id") readText(v, id);
  });
  return id;
}

// The views of a reading of a copy, moved to the same places in the body.
answerBody pointedAt(answerBody read, const char* copy, const char* body) {
  if (copy == body) return read;
  auto moved = [&](std::string_view view) { return std::string_view(body + (view.data() - copy), view.size()); };
  if (read.meta) read.meta = moved(*read.meta);
  if (read.page) read.page = moved(*read.page);
  if (read.task) read.task = moved(*read.task);
  for (auto& item : read.preview) item = moved(item);
  return read;
}

answerBody readIndexed(od::parser& parser, simdjson::padded_string_view text) {
  od::document doc = unwrap(parser.iterate(text));
  indexedReader reader(doc, text.data() + text.size());
  answerBody read = gatherer(reader).gather();
  // A part is read in place: the rest of the buffer serves as its padding.
  const char* bufferEnd = text.data() + text.capacity();
  auto inPlace = [&](std::string_view part) {
    const auto room = static_cast<std::size_t>(bufferEnd - part.data());
    return simdjson::padded_string_view(part.data(), part.size(), room);
  };
  if (read.meta && read.meta->front() == '{') read.call = readCallMeta(parser, inPlace(*read.meta));
  if (read.task && read.task->front() == '{') read.taskID = readTaskID(parser, inPlace(*read.task));
  return read;
}

answerBody readBytes(od::parser& parser, std::string_view body) {
  byteReader reader(body);
  answerBody read = gatherer(reader).gather();
  // These parts are small: what they say is read from a copy with its stray bytes replaced.
  if (read.meta && read.meta->front() == '{')
    read.call = readCallMeta(parser, client::withoutInvalidUTF8(*read.meta));
  if (read.task && read.task->front() == '{')
    read.taskID = readTaskID(parser, client::withoutInvalidUTF8(*read.task));
  return read;
}

}  // namespace

answerBody readAnswerBody(std::string_view body, std::size_t capacity) {
  od::parser parser;
  simdjson::padded_string copy;
  const simdjson::padded_string_view text = paddedView(body, capacity, copy);
  try {
    return pointedAt(readIndexed(parser, text), text.data(), body.data());
  } catch (const invalidUTF8&) {
  }
  return readBytes(parser, body);
}

}  // namespace ulvano::data
