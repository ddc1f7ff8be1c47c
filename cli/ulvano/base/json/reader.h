// The one reader of JSON that comes from outside: answers, failure bodies, task answers, quotes
// and --json. It checks the grammar in one pass and can be fed a text piece by piece as it
// arrives, so an answer never has to be held whole to be read. It decodes nothing but the member
// names its handler asks for; what it reports are the positions of values, which the handler
// reads back from wherever the text is kept. Bytes in strings that are not UTF-8 pass: each input
// has its own rule for them.
//
// The handler is called with the depth of a value: the number of containers around it.
//   bool wantsName(int depth): whether names of members at this depth are handed over;
//   void name(int depth, std::string_view text): a member name, decoded, valid during the call;
//   void open(char bracket, int depth, std::uint64_t at): an object or array begins at at;
//   void close(int depth, std::uint64_t after): the container opened at this depth ends;
//   void scalar(char first, int depth, std::uint64_t at, std::uint64_t after): any other value;
//   bool onlyCounts(int depth): whether numbers at this depth may be handed over as a count only;
//   void counted(int depth, std::size_t n): n numbers at this depth, in place of n scalar calls.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ulvano/base/json/lexical.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ulvano::json {

// Deeper nesting is refused wherever JSON comes from: nothing the tool reads needs it.
inline constexpr int jsonMaxDepth = 1000;

namespace jsonDetail {

// The first byte from p on that a string cannot hold as it is: a quote, a backslash or a control
// character; end when there is none. Strings make up most of an answer, so they are searched
// sixteen bytes at a time where the processor allows it.
inline const char* special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, lastControl), chunk);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
    if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
    ++p;
  }
  return p;
}

// The bytes a number literal is made of; the literal is checked as a whole once it ends.
inline constexpr auto numberBytes = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("0123456789+-.eE")) table[c] = true;
  return table;
}();

inline bool inNumber(char c) { return numberBytes[static_cast<unsigned char>(c)]; }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The letters that may follow a backslash, \u aside.
inline bool isSimpleEscape(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    default:
      return false;
  }
}

inline bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace jsonDetail

template <class Handler>
class jsonReader {
 public:
  explicit jsonReader(Handler& handler) : h_(handler) {}

  // Reads the next piece of the text. False once the text is known not to be JSON; later pieces
  // are then ignored.
  bool feed(std::string_view piece) {
    if (state_ == failed) return false;
    const char* p = piece.data();
    const char* end = p + piece.size();
    base_ = read_;
    start_ = p;
    read_ += piece.size();
    run(p, end);
    return state_ != failed;
  }

  // The text has ended: whether it was exactly one JSON value.
  bool finish() {
    if (state_ == failed) return false;
    if (state_ == number) {
      // A number ends where the text does.
      start_ = nullptr;
      base_ = read_;
      endNumber(std::string_view(number_));
      if (state_ == failed) return false;
    }
    if (state_ == done) return true;
    failAtEnd(state_ == value && depth_ == 0 ? "no JSON value"
              : state_ == string             ? "an unclosed string"
                                             : "an unfinished value");
    return false;
  }

  // Why the text is not JSON, with the byte where that was found.
  const std::string& error() const { return error_; }

 private:
  enum state : std::uint8_t {
    value,
    valueOrEnd,
    nameOrEnd,
    nameNext,
    colon,
    afterValue,
    string,
    number,
    word,
    done,
    failed
  };

  std::uint64_t at(const char* p) const { return base_ + static_cast<std::uint64_t>(p - start_); }

  void fail(const char* what, const char* p) {
    if (state_ == failed) return;
    error_ = std::string(what) + " at byte " + std::to_string(at(p));
    state_ = failed;
  }

  void failAtEnd(const char* what) {
    error_ = std::string(what) + " at the end of the text";
    state_ = failed;
  }

  static const char* afterSpace(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && isJSONSpace(*p)) ++p;
    return p;
  }

  // The state after a value at the current depth has ended.
  void ended() { state_ = depth_ == 0 ? done : afterValue; }

  void run(const char* p, const char* end) {
    while (p < end) {
      switch (state_) {
        case string:
          p = inString(p, end);
          break;
        case number:
          p = inNumberLiteral(p, end);
          break;
        case word:
          p = inWord(p, end);
          break;
        case done:
          p = afterSpace(p, end);
          if (p != end) return fail("more text after the JSON value", p);
          return;
        case failed:
          return;
        default:
          p = tokens(p, end);
          break;
      }
    }
  }

  // The end of a number literal that begins at p: the byte after it, nothing when it is not
  // one, or end when it may go on in the next piece.
  static const char* numberEnd(const char* p, const char* end) {
    auto digits = [end](const char* q) {
      while (q < end && *q >= '0' && *q <= '9') ++q;
      return q;
    };
    const char* q = p;
    if (*q == '-' && ++q == end) return end;
    if (*q == '0') {
      ++q;
    } else {
      const char* first = q;
      q = digits(q);
      if (q == first) return q == end ? end : nullptr;
    }
    if (q == end) return end;
    if (*q == '.') {
      const char* first = ++q;
      q = digits(q);
      if (q == end) return end;
      if (q == first) return nullptr;
    }
    if ((*q | 0x20) == 'e') {
      if (++q == end) return end;
      if ((*q == '+' || *q == '-') && ++q == end) return end;
      const char* first = q;
      q = digits(q);
      if (q == end) return end;
      if (q == first) return nullptr;
    }
    return jsonDetail::inNumber(*q) ? nullptr : q;
  }

  // Arrays of numbers make up a dense answer: element after element, while each is a comma and a
  // number that ends in this piece, without the general steps. Anything else is left to them.
  // Aligned and kept apart, so that the hot loop below does not move with the code around it.
  [[gnu::noinline, gnu::aligned(64)]] const char* moreNumbers(const char* p, const char* end) {
    const int depth = depth_;
    while (!h_.onlyCounts(depth)) {
      if (end - p <= 2 || p[0] != ',' || !(jsonDetail::isDigit(p[1]) || p[1] == '-')) return p;
      const char* after = numberEnd(p + 1, end);
      if (after == nullptr || after == end) return p;
      h_.scalar(p[1], depth, at(p + 1), at(after));
      p = after;
    }
    std::size_t count = 0;
    while (end - p > 2 && p[0] == ',' && (jsonDetail::isDigit(p[1]) || p[1] == '-')) {
      const char* after;
      if (p[1] != '-' && !jsonDetail::inNumber(p[2]))
        after = p + 2;  // one digit, the most common number of all
      else
        after = numberEnd(p + 1, end);
      if (after == nullptr || after == end) break;
      ++count;
      p = after;
    }
    h_.counted(depth, count);
    return p;
  }

  // The end of a string whose text begins at p, past its closing quote, when the whole string is
  // in this piece and well formed; nothing otherwise, which leaves it to the step that reads a
  // string across pieces and tells what is wrong.
  static const char* stringEnd(const char* p, const char* end, bool& escaped) {
    for (;;) {
      p = jsonDetail::special(p, end);
      if (p == end) return nullptr;
      if (*p == '"') return p + 1;
      if (*p != '\\' || end - p < 6) return nullptr;
      escaped = true;
      if (p[1] == 'u') {
        if (!jsonDetail::isHex(p[2]) || !jsonDetail::isHex(p[3]) || !jsonDetail::isHex(p[4]) ||
            !jsonDetail::isHex(p[5]))
          return nullptr;
        p += 6;
      } else if (jsonDetail::isSimpleEscape(p[1])) {
        p += 2;
      } else {
        return nullptr;
      }
    }
  }

  // The tokens between values and the values that fit in the piece, in one loop: most of an
  // answer is read here. It leaves for the slower steps a value that runs past the piece, a
  // string with escapes, and the words true, false and null.
  const char* tokens(const char* p, const char* end) {
    switch (state_) {
      case value:
        goto value_;
      case valueOrEnd:
        goto valueOrEnd_;
      case afterValue:
        goto after_;
      case nameOrEnd:
        goto nameOrEnd_;
      case nameNext:
        goto name_;
      case colon:
        goto colon_;
      default:
        return p;
    }
  valueOrEnd_:
    p = afterSpace(p, end);
    if (p == end) {
      state_ = valueOrEnd;
      return p;
    }
    if (*p == ']') goto close_;
  value_:
    p = afterSpace(p, end);
    if (p == end) {
      state_ = value;
      return p;
    }
    {
      const char c = *p;
      if (c == '-' || (c >= '0' && c <= '9')) {
        const char* after = numberEnd(p, end);
        if (after == nullptr) {
          fail("a malformed number", p);
          return end;
        }
        if (after == end) {
          valueAt_ = at(p);
          first_ = c;
          number_.assign(p, end);
          state_ = number;
          return end;
        }
        h_.scalar(c, depth_, at(p), at(after));
        p = after;
        if (depth_ > 0 && stack_[static_cast<std::size_t>(depth_ - 1)] == ']') p = moreNumbers(p, end);
        goto afterScalar_;
      }
      if (c == '"') {
        bool escaped = false;
        if (const char* after = stringEnd(p + 1, end, escaped)) {
          h_.scalar('"', depth_, at(p), at(after));
          p = after;
          goto afterScalar_;
        }
        valueAt_ = at(p);
        first_ = '"';
        inName_ = false;
        keepName_ = false;
        state_ = string;
        return p + 1;
      }
      if (c == '{' || c == '[') {
        if (depth_ >= jsonMaxDepth) {
          fail("nesting deeper than 1000 levels", p);
          return end;
        }
        h_.open(c, depth_, at(p));
        stack_[static_cast<std::size_t>(depth_++)] = c == '{' ? '}' : ']';
        ++p;
        if (c == '{') goto nameOrEnd_;
        goto valueOrEnd_;
      }
      switch (c) {
        case 't':
          word_ = "true";
          break;
        case 'f':
          word_ = "false";
          break;
        case 'n':
          word_ = "null";
          break;
        default:
          fail("expected a value", p);
          return end;
      }
      const std::size_t length = c == 'f' ? 5 : 4;
      if (static_cast<std::size_t>(end - p) >= length && std::memcmp(p, word_, length) == 0) {
        h_.scalar(c, depth_, at(p), at(p + length));
        p += length;
        goto afterScalar_;
      }
      valueAt_ = at(p);
      first_ = c;
      wordAt_ = 0;
      state_ = word;
      return p;
    }
  afterScalar_:
    if (depth_ == 0) {
      state_ = done;
      return p;
    }
  after_:
    p = afterSpace(p, end);
    if (p == end) {
      state_ = afterValue;
      return p;
    }
    {
      const char closing = stack_[static_cast<std::size_t>(depth_ - 1)];
      if (*p == ',') {
        ++p;
        if (closing == '}') goto name_;
        goto value_;
      }
      if (*p == closing) goto close_;
      fail(closing == '}' ? "expected , or } after a member" : "expected , or ] after an element", p);
      return end;
    }
  close_:
    --depth_;
    h_.close(depth_, at(p) + 1);
    ++p;
    goto afterScalar_;
  nameOrEnd_:
    p = afterSpace(p, end);
    if (p == end) {
      state_ = nameOrEnd;
      return p;
    }
    if (*p == '}') goto close_;
  name_:
    p = afterSpace(p, end);
    if (p == end) {
      state_ = nameNext;
      return p;
    }
    if (*p != '"') {
      fail("expected a member name", p);
      return end;
    }
    {
      const bool keep = h_.wantsName(depth_);
      bool escaped = false;
      if (const char* after = stringEnd(p + 1, end, escaped)) {
        if (keep && !escaped) {
          h_.name(depth_, std::string_view(p + 1, static_cast<std::size_t>(after - p - 2)));
        } else if (keep) {
          // A name with an escaped surrogate without its pair reads with U+FFFD, like any decoder's.
          decoded_ = unescapedString(std::string_view(p, static_cast<std::size_t>(after - p))).value_or("");
          h_.name(depth_, decoded_);
        }
        p = after;
        goto colon_;
      }
      inName_ = true;
      keepName_ = keep;
      escaped_ = false;
      name_.clear();
      state_ = string;
      return p + 1;
    }
  colon_:
    p = afterSpace(p, end);
    if (p == end) {
      state_ = colon;
      return p;
    }
    if (*p != ':') {
      fail("expected : after a member name", p);
      return end;
    }
    ++p;
    goto value_;
  }

  const char* inString(const char* p, const char* end) {
    for (;;) {
      if (escape_ != 0) {
        const char* from = p;
        p = inEscape(p, end);
        if (keepName_) name_.append(from, p);
        if (p == end || state_ == failed) return end;
      }
      const char* stop = jsonDetail::special(p, end);
      if (keepName_) name_.append(p, stop);
      p = stop;
      if (p == end) return end;
      if (*p == '"') {
        ++p;
        endString(p);
        return p;
      }
      if (*p != '\\') {
        fail("a control character in a string", p);
        return end;
      }
      escaped_ = true;
      escape_ = 1;
      if (keepName_) name_ += '\\';
      ++p;
    }
  }

  // escape_ is 1 after the backslash, and 2 to 5 while the four digits of \u are read.
  const char* inEscape(const char* p, const char* end) {
    while (p < end && escape_ != 0) {
      const char c = *p;
      if (escape_ == 1) {
        if (c == 'u') {
          escape_ = 2;
        } else if (std::strchr("\"\\/bfnrt", c) != nullptr && c != '\0') {
          escape_ = 0;
        } else {
          fail("invalid escape in a string", p);
          return end;
        }
      } else if (!jsonDetail::isHex(c)) {
        fail("invalid escape in a string", p);
        return end;
      } else {
        escape_ = escape_ == 5 ? 0 : escape_ + 1;
      }
      ++p;
    }
    return p;
  }

  // p is past the closing quote.
  void endString(const char* p) {
    if (!inName_) {
      h_.scalar('"', depth_, valueAt_, at(p));
      ended();
      return;
    }
    if (keepName_) {
      if (!escaped_) {
        h_.name(depth_, name_);
      } else {
        // A name with an escaped surrogate without its pair reads with U+FFFD, like any decoder's.
        decoded_ = unescapedString("\"" + name_ + "\"").value_or("");
        h_.name(depth_, decoded_);
      }
    }
    state_ = colon;
  }

  const char* inNumberLiteral(const char* p, const char* end) {
    const char* from = p;
    while (p < end && jsonDetail::inNumber(*p)) ++p;
    if (p == end) {
      number_.append(from, p);
      return end;
    }
    if (number_.empty()) {
      endNumber(std::string_view(from, static_cast<std::size_t>(p - from)), p);
    } else {
      number_.append(from, p);
      endNumber(std::string_view(number_), p);
    }
    return p;
  }

  void endNumber(std::string_view literal, const char* p = nullptr) {
    if (!isJSONNumber(literal)) {
      if (p != nullptr)
        fail("a malformed number", p);
      else
        failAtEnd("a malformed number");
      return;
    }
    h_.scalar(first_, depth_, valueAt_, valueAt_ + literal.size());
    ended();
  }

  const char* inWord(const char* p, const char* end) {
    const std::size_t length = std::strlen(word_);
    while (p < end && wordAt_ < length) {
      if (*p != word_[wordAt_]) {
        fail("expected a value", p);
        return end;
      }
      ++p;
      ++wordAt_;
    }
    if (wordAt_ == length) {
      h_.scalar(first_, depth_, valueAt_, valueAt_ + length);
      ended();
    }
    return p;
  }

  Handler& h_;
  state state_ = value;
  int depth_ = 0;
  std::array<char, jsonMaxDepth> stack_{};  // the closing bracket of each open container
  std::uint64_t read_ = 0;                  // bytes fed so far
  std::uint64_t base_ = 0;                  // the position of the piece being read
  const char* start_ = nullptr;             // its first byte
  std::uint64_t valueAt_ = 0;               // where the scalar being read began
  char first_ = 0;                          // its first byte
  bool inName_ = false;
  bool keepName_ = false;
  bool escaped_ = false;
  int escape_ = 0;
  std::string name_;     // a member name's literal without its quotes, while it is read
  std::string decoded_;  // the last escaped name, decoded
  std::string number_;   // a number literal that runs across pieces
  const char* word_ = "";
  std::size_t wordAt_ = 0;
  std::string error_;
};

}  // namespace ulvano::json
