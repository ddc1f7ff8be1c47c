// A recursive reader of small JSON texts. Its depth is bounded, so a hostile answer cannot
// exhaust the stack; strings are decoded by the client's one decoder of string literals.
#include "ulvano/main/json_tree.h"

#include <charconv>
#include <stdexcept>

#include "ulvano/client/json_text.h"

namespace ulvano::cli {

namespace {

constexpr int maxDepth = 64;

class treeReader {
 public:
  explicit treeReader(std::string_view text) : text_(text) {}

  client::jsonValue document() {
    client::jsonValue v = value(0);
    space();
    if (at_ != text_.size()) fail("more text after the JSON value");
    return v;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " at byte " + std::to_string(at_));
  }

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  void space() {
    while (at_ < text_.size() && client::isJSONSpace(text_[at_])) ++at_;
  }

  void expect(char c, const char* what) {
    space();
    if (peek() != c) fail(what);
    ++at_;
  }

  client::jsonValue value(int depth) {
    space();
    switch (peek()) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return {string()};
      case 't': return {word("true", true)};
      case 'f': return {word("false", false)};
      case 'n': word("null", false); return {nullptr};
      default: return number();
    }
  }

  client::jsonValue object(int depth) {
    if (depth > maxDepth) fail("nesting too deep");
    ++at_;
    client::jsonObject members;
    space();
    if (peek() == '}') {
      ++at_;
      return {std::move(members)};
    }
    for (;;) {
      space();
      if (peek() != '"') fail("expected a member name");
      std::string name = string();
      expect(':', "expected : after a member name");
      members.insert_or_assign(std::move(name), value(depth));
      space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      expect('}', "expected , or } after a member");
      return {std::move(members)};
    }
  }

  client::jsonValue array(int depth) {
    if (depth > maxDepth) fail("nesting too deep");
    ++at_;
    client::jsonArray elements;
    space();
    if (peek() == ']') {
      ++at_;
      return {std::move(elements)};
    }
    for (;;) {
      elements.push_back(value(depth));
      space();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      expect(']', "expected , or ] after an element");
      return {std::move(elements)};
    }
  }

  // The literal runs to the first quote that no backslash escapes; the decoder checks the rest.
  std::string string() {
    const std::size_t start = at_++;
    while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    if (at_ >= text_.size()) fail("an unclosed string");
    ++at_;
    std::optional<std::string> decoded = client::unescapedString(text_.substr(start, at_ - start));
    if (!decoded) fail("an invalid string");
    return std::move(*decoded);
  }

  bool word(std::string_view w, bool meaning) {
    if (text_.substr(at_, w.size()) != w) fail("expected a value");
    at_ += w.size();
    return meaning;
  }

  client::jsonValue number() {
    const std::size_t start = at_;
    while (at_ < text_.size() && std::string_view("+-.0123456789eE").find(text_[at_]) != std::string_view::npos) ++at_;
    const std::string_view literal = text_.substr(start, at_ - start);
    if (!client::isJSONNumber(literal)) fail("expected a value");
    std::int64_t n = 0;
    const auto [stop, error] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
    if (error == std::errc() && stop == literal.data() + literal.size()) return {n};
    return {client::rawJSON{literal}};
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

client::jsonValue readJSONTree(std::string_view text) { return treeReader(text).document(); }

const client::jsonValue* memberOf(const client::jsonValue& value, const char* name) {
  const auto* object = std::get_if<client::jsonObject>(&value.v);
  if (object == nullptr) return nullptr;
  const auto found = object->find(name);
  return found == object->end() ? nullptr : &found->second;
}

const std::string* textOf(const client::jsonValue* value) {
  return value == nullptr ? nullptr : std::get_if<std::string>(&value->v);
}

}  // namespace ulvano::cli
