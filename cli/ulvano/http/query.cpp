// Query strings: the parameters written in a fixed order, so that the same command line always
// sends the same request.
#include "ulvano/http/query.h"

namespace ulvano::http {

std::string formEscape(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      escaped += ch;
    } else if (c == ' ') {
      escaped += '+';
    } else {
      escaped += '%';
      escaped += hex[c >> 4];
      escaped += hex[c & 0xF];
    }
  }
  return escaped;
}

std::string encodeQuery(const queryParameters& query) {
  std::string encoded;
  for (const auto& [name, values] : query) {
    const std::string escapedName = formEscape(name);
    for (const auto& value : values) {
      if (!encoded.empty()) encoded += '&';
      encoded += escapedName;
      encoded += '=';
      encoded += formEscape(value);
    }
  }
  return encoded;
}

std::string escapeSegment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char c : text) {
    const bool stands = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        std::string_view("-_.~$&+:=@").find(c) != std::string_view::npos;
    if (stands) {
      escaped += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      escaped += '%';
      escaped += hex[byte >> 4];
      escaped += hex[byte & 0xF];
    }
  }
  return escaped;
}

}  // namespace ulvano::http
