// Reading the answer of a data call or a task fetch with a byte reader of our own, in one pass
// and in place. An index of the whole text, as a general JSON reader keeps, would cost several
// times a dense answer's size; unescaping every string would cost more memory than the answer.
// Bytes in strings that are not UTF-8 are allowed: such an answer is still one the user has paid
// for, and its bytes pass through as received.
#include "ulvano/data/answer_body.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "ulvano/client/json_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ulvano::data {

namespace {

constexpr std::size_t previewLength = 3;

// The walk keeps a byte per open container on the stack; deeper nesting is refused, as no
// answer needs it.
constexpr int maxNesting = 1000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A cursor over JSON text that checks the grammar as it moves. Values are skipped without being
// decoded; only member names with escapes are decoded, and only where a name is looked for.
class jsonCursor {
 public:
  explicit jsonCursor(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  bool atEnd() const { return p_ == end_; }

  // The byte at the cursor, or NUL at the end, which begins no token.
  char peek() const { return p_ < end_ ? *p_ : '\0'; }

  void skipSpace() { p_ = afterSpace(p_); }

  // Skips the value at the cursor, which sits inside depth open containers, and returns its text.
  [[gnu::always_inline]] std::string_view value(int depth) {
    const char* start = p_;
    const char c = peek();
    if (c == '{' || c == '[')
      container(depth);
    else
      scalar();
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  // Hands the name of each member of the object at the cursor to each, which must move the
  // cursor past the member's value; the cursor ends after the closing brace.
  template <typename Each>
  void members(int depth, Each each) {
    if (!open(depth, '{', '}')) return;
    do each(name());
    while (nextInList());
    expect('}', "expected , or } after a member");
  }

  // The same for the elements of the array at the cursor; each is called with the cursor on one.
  template <typename Each>
  void elements(int depth, Each each) {
    if (!open(depth, '[', ']')) return;
    do each();
    while (nextInList());
    expect(']', "expected , or ] after an element");
  }

  [[noreturn, gnu::noinline]] void fail(const char* what) const {
    const auto at = static_cast<std::size_t>(p_ - begin_);
    if (p_ >= end_) throw std::runtime_error(std::string(what) + " at the end of the text");
    throw std::runtime_error(std::string(what) + " at byte " + std::to_string(at));
  }

 private:
  // The position of the first byte from p on that is not white space. The cursor is kept in a
  // local by the small steps taken between every two values, which are most of the work when
  // the values are tiny.
  const char* afterSpace(const char* p) const {
    while (p < end_ && static_cast<unsigned char>(*p) <= ' ' && client::isJSONSpace(*p)) ++p;
    return p;
  }

  // After a value in an object or an array: whether a comma follows, with the cursor past it and
  // the white space after it, or else on the byte that follows the value and its white space.
  bool nextInList() {
    const char* p = afterSpace(p_);
    const bool more = p < end_ && *p == ',';
    p_ = more ? afterSpace(p + 1) : p;
    return more;
  }

  void expect(char c, const char* what) {
    if (peek() != c) [[unlikely]]
      fail(what);
    ++p_;
  }

  // Past the opening bracket and the white space after it: whether the list holds anything,
  // the cursor being past the closing bracket when it does not.
  bool open(int depth, char opening, char closing) {
    if (depth >= maxNesting) fail("nesting deeper than 1000 levels");
    expect(opening, opening == '{' ? "expected {" : "expected [");
    skipSpace();
    if (peek() != closing) return true;
    ++p_;
    return false;
  }

  // A member name and the colon after it; the cursor ends on the member's value.
  std::string_view name() {
    if (peek() != '"') fail("expected a member name");
    const char* literal = p_;
    ++p_;
    const bool escaped = string();
    std::string_view text(literal, static_cast<std::size_t>(p_ - literal));
    skipSpace();
    expect(':', "expected : after a member name");
    skipSpace();
    if (!escaped) return text.substr(1, text.size() - 2);
    // A name with an escaped surrogate without its pair reads with U+FFFD, like any decoder's.
    decodedName_ = client::unescapedString(text).value_or("");
    return decodedName_;
  }

  [[gnu::always_inline]] void scalar() {
    const char c = peek();
    if (isDigit(c) || c == '-') return number();
    switch (c) {
      case '"':
        ++p_;
        string();
        return;
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  void word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0)
      fail("expected a value");
    p_ += w.size();
  }

  // A number literal of any size: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  // Tiny items make numbers the most frequent value of a dense answer, so the cursor is held in a
  // local here.
  void number() {
    const char* p = p_;
    if (p < end_ && *p == '-') ++p;
    if (p < end_ && *p == '0')
      ++p;
    else
      p = digits(p);
    if (p < end_ && *p == '.') p = digits(p + 1);
    if (p < end_ && (*p | 0x20) == 'e') {
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      p = digits(p);
    }
    p_ = p;
  }

  // One digit or more from p on; the position after them.
  const char* digits(const char* p) {
    const char* first = p;
    while (p < end_ && isDigit(*p)) ++p;
    if (p == first) {
      p_ = p;
      fail("expected a digit");
    }
    return p;
  }

  // The rest of a string after its opening quote, the cursor ending after its closing quote;
  // whether it holds escapes. Any byte from 0x80 up passes.
  bool string() {
    bool escaped = false;
    for (;;) {
      p_ = special(p_);
      const char c = peek();
      if (c == '"') {
        ++p_;
        return escaped;
      }
      if (c == '\\') {
        escaped = true;
        escape();
      } else if (p_ == end_) {
        fail("an unclosed string");
      } else {
        fail("a control character in a string");
      }
    }
  }

  // The first byte from p on that a string cannot hold as it is: a quote, a backslash or a
  // control character; end_ when there is none. Strings make up most of an answer, so they are
  // searched sixteen bytes at a time where the processor allows it.
  const char* special(const char* p) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    while (end_ - p >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, lastControl), chunk);
      const __m128i hits =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
      if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    while (p < end_) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return p;
      ++p;
    }
    return p;
  }

  // The escape at the cursor, which is on its backslash.
  void escape() {
    switch (p_ + 1 < end_ ? p_[1] : '\0') {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        p_ += 2;
        return;
      case 'u':
        if (end_ - p_ >= 6 && isHex(p_[2]) && isHex(p_[3]) && isHex(p_[4]) && isHex(p_[5])) {
          p_ += 6;
          return;
        }
        break;
      default:
        break;
    }
    fail("invalid escape in a string");
  }

  // A whole object or array, walked without recursion: closing holds the closing bracket of each
  // of the entered containers not yet left, innermost last.
  void container(int depth) {
    char closing[maxNesting];
    int entered = 0;
    for (;;) {
      // The cursor is on a value.
      const char c = peek();
      if (c == '{' || c == '[') {
        if (depth + entered >= maxNesting) fail("nesting deeper than 1000 levels");
        const char close = c == '{' ? '}' : ']';
        closing[entered++] = close;
        ++p_;
        skipSpace();
        if (peek() == close) {
          ++p_;
          --entered;
        } else {
          if (close == '}') name();
          continue;
        }
      } else {
        scalar();
      }
      // The cursor is after a value: close what ends here, until another value follows.
      for (;;) {
        if (entered == 0) return;
        if (nextInList()) {
          if (closing[entered - 1] == '}') name();
          break;
        }
        if (peek() != closing[entered - 1])
          fail(closing[entered - 1] == '}' ? "expected , or } after a member" : "expected , or ] after an element");
        ++p_;
        --entered;
      }
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::string decodedName_;
};

// The text of a string literal, escapes resolved and each byte that is not UTF-8 read as "?";
// nothing for any other value.
std::optional<std::string> textOf(std::string_view literal) {
  std::optional<std::string> text = client::unescapedString(literal);
  if (!text) return text;
  for (std::size_t i = 0; i < text->size();) {
    const std::size_t n = client::utf8SequenceLength(std::string_view(*text).substr(i));
    if (n == 0)
      (*text)[i++] = '?';
    else
      i += n;
  }
  return text;
}

void readText(std::string_view literal, std::string& field) {
  if (std::optional<std::string> text = textOf(literal)) field = std::move(*text);
}

// Only a plain integer literal within 64 bits counts.
void readInteger(std::string_view literal, std::optional<std::int64_t>& field) {
  std::int64_t n = 0;
  const char* end = literal.data() + literal.size();
  const auto [stop, error] = std::from_chars(literal.data(), end, n);
  if (error == std::errc() && stop == end) field = n;
}

// Hands each member of an object, already known to be JSON, to each(name, value text). The name
// is copied first: an escaped one lives in the cursor's buffer, which the names inside the value
// reuse.
template <typename Each>
void readMembers(std::string_view object, Each each) {
  jsonCursor cursor(object);
  cursor.members(0, [&](std::string_view name) {
    const std::string kept(name);
    each(kept, cursor.value(1));
  });
}

// What "meta" says.
callMeta readCallMeta(std::string_view meta) {
  callMeta call;
  readMembers(meta, [&](std::string_view name, std::string_view v) {
    if (name == "capability")
      readText(v, call.Capability);
    else if (name == "provider")
      readText(v, call.Provider);
    else if (name == "requestId")
      readText(v, call.RequestID);
    else if (name == "estimatedCredits")
      readInteger(v, call.EstimatedCredits);
    else if (name == "credits")
      readInteger(v, call.Credits);
  });
  return call;
}

// The "id" of a task answer's "task" object.
std::string readTaskID(std::string_view task) {
  std::string id;
  readMembers(task, [&](std::string_view name, std::string_view v) {
    if (name == "id") readText(v, id);
  });
  return id;
}

// "data": when it is an object whose "items" is an array, that array is the items list. A new
// "data" or "items" replaces what an earlier one gave, as for a decoder filling a record.
void readData(jsonCursor& cursor, answerBody& read) {
  read.items.reset();
  read.preview.clear();
  if (cursor.peek() != '{') {
    cursor.value(1);
    return;
  }
  cursor.members(1, [&](std::string_view name) {
    if (name != "items") {
      cursor.value(2);
      return;
    }
    read.items.reset();
    read.preview.clear();
    if (cursor.peek() != '[') {
      cursor.value(2);
      return;
    }
    std::size_t count = 0;
    cursor.elements(2, [&] {
      const std::string_view item = cursor.value(3);
      if (count < previewLength) read.preview.push_back(item);
      ++count;
    });
    read.items = count;
  });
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

}  // namespace

answerBody readAnswerBody(std::string_view body) {
  answerBody read;
  jsonCursor cursor(body);
  cursor.skipSpace();
  if (cursor.atEnd()) cursor.fail("no JSON value");
  if (cursor.peek() == '{') {
    cursor.members(0, [&](std::string_view name) {
      if (name == "data")
        readData(cursor, read);
      else if (name == "meta")
        read.meta = cursor.value(1);
      else if (name == "page")
        read.page = cursor.value(1);
      else if (name == "task")
        read.task = cursor.value(1);
      else
        cursor.value(1);
    });
  } else {
    // The literal null reads as an object without members.
    const char first = cursor.peek();
    if (cursor.value(0) != "null")
      throw std::runtime_error(std::string("found ") + kindOf(first) + " where an object belongs");
  }
  cursor.skipSpace();
  if (!cursor.atEnd()) cursor.fail("more text after the JSON value");
  if (read.meta && read.meta->front() == '{') read.call = readCallMeta(*read.meta);
  if (read.task && read.task->front() == '{') read.taskID = readTaskID(*read.task);
  return read;
}

}  // namespace ulvano::data
