// The generic URI syntax, checked component by component with plain character classes. Blanks,
// control characters and bytes beyond ASCII belong to no class, so they never parse.
#include "ulvano/http/url.h"

#include <arpa/inet.h>

namespace ulvano::http {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character of text is allowed by the class or starts a well-formed %-escape.
template <class Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isUserInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }
bool isSchemeChar(char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }

bool isPort(std::string_view text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// An IPv6 address, optionally with a zone ("%25" and its name).
bool isIPv6Literal(std::string_view text) {
  std::string address(text);
  if (const auto zone = text.find("%25"); zone != std::string_view::npos) {
    const std::string_view name = text.substr(zone + 3);
    if (name.empty() || !consistsOf(name, isUnreserved)) return false;
    address.resize(zone);
  }
  // inet_pton reads a C string, which would end at a NUL and leave the rest unchecked.
  for (char c : address) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  in6_addr parsed;
  return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

bool parseAuthority(std::string_view authority, urlParts& url) {
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    url.hasUserInfo = true;
    if (!consistsOf(authority.substr(0, at), isUserInfoChar)) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view rest;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || !isIPv6Literal(authority.substr(1, close - 1))) return false;
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    rest = authority.substr(colon);
    if (!consistsOf(host, isRegNameChar)) return false;
  } else if (!consistsOf(host, isRegNameChar)) {
    return false;
  }
  if (!rest.empty() && !isPort(rest.substr(1))) return false;
  url.host = std::string(host);
  return true;
}

}  // namespace

std::optional<urlParts> parseURL(std::string_view text) {
  urlParts url;
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    url.hasFragment = true;
    if (!consistsOf(text.substr(hash + 1), isQueryChar)) return std::nullopt;
    text = text.substr(0, hash);
  }
  if (const auto question = text.find('?'); question != std::string_view::npos) {
    url.hasQuery = true;
    if (!consistsOf(text.substr(question + 1), isQueryChar)) return std::nullopt;
    text = text.substr(0, question);
  }

  std::size_t schemeEnd = 0;
  if (!text.empty() && isAlpha(text[0])) {
    while (schemeEnd < text.size() && isSchemeChar(text[schemeEnd])) ++schemeEnd;
  }
  if (schemeEnd > 0 && schemeEnd < text.size() && text[schemeEnd] == ':') {
    for (char c : text.substr(0, schemeEnd)) {
      url.scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    text.remove_prefix(schemeEnd + 1);
  } else if (text.substr(0, text.find('/')).find(':') != std::string_view::npos) {
    return std::nullopt;  // a relative reference cannot have a colon in its first segment
  }

  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto slash = text.find('/');
    if (!parseAuthority(text.substr(0, slash), url)) return std::nullopt;
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  if (!consistsOf(text, isPathChar)) return std::nullopt;
  return url;
}

}  // namespace ulvano::http
