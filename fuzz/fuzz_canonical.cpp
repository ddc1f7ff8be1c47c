// The canonical key of a call's parameters: it takes exactly what the JSON checker takes; the
// canonical text is JSON and its own canonical text; and any respelling of a value (white space,
// escapes, the case of hex digits and of "e", number forms of one value, members of different
// names in another order) has the same canonical text. Members of one name keep their order.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/json/write/canonical.h"

namespace {

using namespace ulvano;

// A value of canonical text, with its parts as written there.
struct rawValue {
  char first = 0;
  std::string text;                // a scalar's
  std::vector<rawValue> items;     // an array's elements, an object's values
  std::vector<std::string> names;  // an object's, as written
};

// Canonical text has no white space, so a plain descent reads it.
class rawReader {
 public:
  explicit rawReader(std::string_view text) : text_(text) {}
  rawValue value() {
    rawValue v;
    v.first = text_[p_];
    if (v.first == '[' || v.first == '{') {
      ++p_;
      while (text_[p_] != ']' && text_[p_] != '}') {
        if (text_[p_] == ',') ++p_;
        if (v.first == '{') {
          v.names.push_back(string());
          ++p_;  // the colon
        }
        v.items.push_back(value());
      }
      ++p_;
    } else if (v.first == '"') {
      v.text = string();
    } else {
      const std::size_t end = text_.find_first_of(",]}", p_);
      v.text = text_.substr(p_, end == std::string_view::npos ? std::string_view::npos : end - p_);
      p_ += v.text.size();
    }
    return v;
  }

 private:
  std::string string() {
    const std::size_t from = p_++;
    while (text_[p_] != '"') p_ += text_[p_] == '\\' ? 2 : 1;
    ++p_;
    return std::string(text_.substr(from, p_ - from));
  }
  std::string_view text_;
  std::size_t p_ = 0;
};

class respeller {
 public:
  explicit respeller(std::uint64_t seed) : random_(seed) {}

  std::string of(const rawValue& v) {
    std::string out;
    write(out, v);
    return out;
  }

 private:
  bool chance(int inEight) { return std::uniform_int_distribution<int>(0, 7)(random_) < inEight; }
  void space(std::string& out) {
    static constexpr char blanks[] = {' ', '\t', '\n', '\r'};
    while (chance(2)) out += blanks[std::uniform_int_distribution<int>(0, 3)(random_)];
  }
  static void escape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  void string(std::string& out, const std::string& literal) {
    out += '"';
    const std::string_view text = std::string_view(literal).substr(1, literal.size() - 2);
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '\\' && text[i + 1] == 'u') {
        for (std::size_t k = 0; k < 6; ++k) {
          const char d = text[i + k];
          out += k >= 2 && chance(4) && d >= 'a' && d <= 'f' ? static_cast<char>(d - 'a' + 'A') : d;
        }
        i += 6;
      } else if (c == '\\') {
        static constexpr std::string_view simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
        const char e = text[i + 1];
        if (chance(4))
          escape(out, static_cast<unsigned char>(meaning[simple.find(e)]));
        else
          out.append(text.substr(i, 2));
        i += 2;
      } else {
        if (static_cast<unsigned char>(c) < 0x80 && chance(2))
          escape(out, static_cast<unsigned char>(c));
        else if (c == '/' && chance(4))
          out += "\\/";
        else
          out += c;
        ++i;
      }
    }
    out += '"';
  }
  void number(std::string& out, std::string text) {
    const bool point = text.find('.') != std::string::npos;
    const std::size_t e = text.find_first_of("eE");
    // An exponent too long to reckon with stays as written.
    if (e != std::string::npos && text.size() - e > 16) {
      out += text;
      return;
    }
    if (e != std::string::npos) {
      if (chance(4)) text[e] = 'E';
      if (text[e + 1] != '-' && chance(4)) text.insert(e + 1, "+");
      if (point && chance(4)) text.insert(e, "0");
    } else if (point) {
      if (chance(4)) text += "00";
    } else if (chance(4)) {
      text += chance(4) || text == "0" ? ".0" : "0e-1";
    }
    if (text == "0" && chance(4)) text = "-0.0";
    out += text;
  }
  void write(std::string& out, const rawValue& v) {
    space(out);
    if (v.first == '[') {
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        write(out, v.items[i]);
      }
      space(out);
      out += ']';
    } else if (v.first == '{') {
      // Shuffled, then members of one name put back in their order.
      std::vector<std::size_t> order(v.items.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), random_);
      for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size(); ++j)
          if (v.names[order[i]] == v.names[order[j]] && order[i] > order[j]) std::swap(order[i], order[j]);
      out += '{';
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i) out += ',';
        space(out);
        string(out, v.names[order[i]]);
        space(out);
        out += ':';
        write(out, v.items[order[i]]);
      }
      space(out);
      out += '}';
    } else if (v.first == '"') {
      string(out, v.text);
    } else if (v.first == '-' || (v.first >= '0' && v.first <= '9')) {
      number(out, v.text);
    } else {
      out += v.text;
    }
    space(out);
  }

  std::mt19937_64 random_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto seed = in.ConsumeIntegral<std::uint64_t>();
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::optional<std::string> canonical = json::canonicalJSON(text);
  fuzz::require(canonical.has_value() == json::isJSON(text), "the canonical key and the JSON checker disagree", text);
  if (!canonical) return 0;
  fuzz::require(json::isJSON(*canonical), "the canonical text is not JSON", *canonical);
  fuzz::require(json::canonicalJSON(*canonical) == canonical, "the canonical text is not its own canonical text",
                *canonical);

  const std::string respelled = respeller(seed).of(rawReader(*canonical).value());
  fuzz::require(json::canonicalJSON(respelled) == canonical, "a respelling has another canonical text",
                text + "\n" + respelled);
  return 0;
}
