// Canonical JSON through the one reader: one pass notes where each value lies and the names of
// members, then the values are written again, objects sorted, from those positions.
#include "ulvano/base/json/canonical.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/reader.h"
#include "ulvano/base/json/writer.h"

namespace ulvano::json {

namespace {

struct node {
  std::string name;  // decoded, for a member of an object
  char first = 0;    // '{', '[', '"' or the first byte of another scalar
  std::uint64_t at = 0, after = 0;
  std::vector<node> children;
};

// Builds the tree of a value as the reader goes.
struct treeBuilder {
  std::vector<node> open_;  // the containers around the reader, outermost first
  node top;
  std::string name_;

  bool wantsName(int) const { return true; }
  void name(int, std::string_view text) { name_.assign(text); }
  void open(char bracket, int, std::uint64_t at) {
    node n;
    n.first = bracket;
    n.at = at;
    takeName(n);
    open_.push_back(std::move(n));
  }
  void close(int, std::uint64_t after) {
    node n = std::move(open_.back());
    open_.pop_back();
    n.after = after;
    place(std::move(n));
  }
  bool onlyCounts(int) const { return false; }
  void counted(int, std::size_t) {}
  void scalar(char first, int, std::uint64_t at, std::uint64_t after) {
    node n;
    n.first = first;
    n.at = at;
    n.after = after;
    takeName(n);
    place(std::move(n));
  }

 private:
  void takeName(node& n) {
    if (!open_.empty() && open_.back().first == '{') n.name = std::move(name_);
  }
  void place(node n) {
    if (open_.empty())
      top = std::move(n);
    else
      open_.back().children.push_back(std::move(n));
  }
};

void write(std::string& out, std::string_view text, node& n) {
  const std::string_view raw = text.substr(n.at, n.after - n.at);
  switch (n.first) {
    case '"':
      json::appendJSONString(out, unescapedString(raw).value_or(""));
      return;
    case '[':
      out += '[';
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        if (i) out += ',';
        write(out, text, n.children[i]);
      }
      out += ']';
      return;
    case '{': {
      // Sorted by name, the later of two members of one name first, so that the first of each
      // run of one name is the one a decoder keeps.
      std::vector<std::size_t> order(n.children.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (n.children[a].name != n.children[b].name) return n.children[a].name < n.children[b].name;
        return a > b;
      });
      out += '{';
      const std::string* previous = nullptr;
      for (std::size_t i : order) {
        node& member = n.children[i];
        if (previous != nullptr && *previous == member.name) continue;
        if (previous != nullptr) out += ',';
        previous = &member.name;
        json::appendJSONString(out, member.name);
        out += ':';
        write(out, text, member);
      }
      out += '}';
      return;
    }
    default:
      out.append(raw);
  }
}

}  // namespace

std::optional<std::string> canonicalJSON(std::string_view text, std::string* reason) {
  treeBuilder tree;
  jsonReader<treeBuilder> reader(tree);
  if (!reader.feed(text) || !reader.finish()) {
    if (reason != nullptr) *reason = reader.error();
    return std::nullopt;
  }
  std::string out;
  write(out, text, tree.top);
  return out;
}

}  // namespace ulvano::json
