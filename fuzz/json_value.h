// A plain JSON reader for the fuzz targets' checks, written apart from the project's readers so
// that it can judge what they accept and what the writer makes of it. Values are compared as
// values: white space and the choice of escapes do not count; member order and number literals
// do. Bytes that are not UTF-8 pass through strings as they are, as they do in answers, and an
// escaped surrogate without its pair reads as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvano::fuzz {

struct jsonNode {
  enum kind { null, boolean, number, string, array, object } type = null;
  std::string text;                                       // "true"/"false", a literal, a decoded string
  std::vector<jsonNode> items;                            // an array's elements
  std::vector<std::pair<std::string, jsonNode>> members;  // an object's, names decoded, in order

  bool operator==(const jsonNode&) const = default;

  // The last member of that name, as a reader filling a record keeps it.
  const jsonNode* member(std::string_view name) const {
    const jsonNode* found = nullptr;
    for (const auto& m : members)
      if (m.first == name) found = &m.second;
    return found;
  }
};

class jsonReader {
 public:
  // The one value the text holds, white space around it allowed; empty when it is not JSON.
  static std::optional<jsonNode> read(std::string_view text) {
    jsonReader r(text);
    jsonNode node;
    r.space();
    if (!r.value(node, 0)) return std::nullopt;
    r.space();
    if (r.p_ != r.text_.size()) return std::nullopt;
    return node;
  }

 private:
  explicit jsonReader(std::string_view text) : text_(text) {}

  static constexpr int maxDepth = 4000;

  char peek() const { return p_ < text_.size() ? text_[p_] : '\0'; }
  void space() {
    while (p_ < text_.size() && (text_[p_] == ' ' || text_[p_] == '\t' || text_[p_] == '\n' || text_[p_] == '\r')) ++p_;
  }
  bool literal(std::string_view word) {
    if (text_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool value(jsonNode& node, int depth) {
    if (depth > maxDepth) return false;
    switch (peek()) {
      case '{':
        return objectValue(node, depth);
      case '[':
        return arrayValue(node, depth);
      case '"':
        node.type = jsonNode::string;
        return stringValue(node.text);
      case 't':
        node.type = jsonNode::boolean;
        node.text = "true";
        return literal("true");
      case 'f':
        node.type = jsonNode::boolean;
        node.text = "false";
        return literal("false");
      case 'n':
        node.type = jsonNode::null;
        return literal("null");
      default:
        node.type = jsonNode::number;
        return numberValue(node.text);
    }
  }

  bool objectValue(jsonNode& node, int depth) {
    node.type = jsonNode::object;
    ++p_;
    space();
    if (peek() == '}') return ++p_, true;
    for (;;) {
      std::string name;
      if (peek() != '"' || !stringValue(name)) return false;
      space();
      if (peek() != ':') return false;
      ++p_;
      space();
      jsonNode member;
      if (!value(member, depth + 1)) return false;
      node.members.emplace_back(std::move(name), std::move(member));
      space();
      if (peek() == ',') {
        ++p_;
        space();
        continue;
      }
      if (peek() != '}') return false;
      ++p_;
      return true;
    }
  }

  bool arrayValue(jsonNode& node, int depth) {
    node.type = jsonNode::array;
    ++p_;
    space();
    if (peek() == ']') return ++p_, true;
    for (;;) {
      jsonNode item;
      if (!value(item, depth + 1)) return false;
      node.items.push_back(std::move(item));
      space();
      if (peek() == ',') {
        ++p_;
        space();
        continue;
      }
      if (peek() != ']') return false;
      ++p_;
      return true;
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool digits() {
    const std::size_t first = p_;
    while (isDigit(peek())) ++p_;
    return p_ > first;
  }

  bool numberValue(std::string& out) {
    const std::size_t start = p_;
    if (peek() == '-') ++p_;
    if (peek() == '0')
      ++p_;
    else if (!digits())
      return false;
    if (peek() == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      if (!digits()) return false;
    }
    out = std::string(text_.substr(start, p_ - start));
    return true;
  }

  std::optional<std::uint32_t> hex4() {
    if (text_.size() - p_ < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[p_ + i];
      unit <<= 4;
      if (isDigit(c))
        unit |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    p_ += 4;
    return unit;
  }

  static void appendUTF8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool stringValue(std::string& out) {
    ++p_;
    for (;;) {
      if (p_ >= text_.size()) return false;
      const char c = text_[p_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = peek();
      ++p_;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::optional<std::uint32_t> unit = hex4();
          if (!unit) return false;
          std::uint32_t code = *unit;
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(p_, 2) == "\\u") {
            const std::size_t back = p_;
            p_ += 2;
            const std::optional<std::uint32_t> low = hex4();
            if (!low) return false;
            if (*low >= 0xDC00 && *low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              p_ = back;  // the next escape stands on its own
            }
          }
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
          appendUTF8(out, code);
          break;
        }
        default:
          return false;
      }
    }
  }

  std::string_view text_;
  std::size_t p_ = 0;
};

}  // namespace ulvano::fuzz
