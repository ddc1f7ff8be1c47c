// The request trace asked for with ULVANO_DEBUG: lines on standard error that say what went out
// and what came back. The key is never among them: Authorization shows only the key's kind, and
// a server that sends the key back, in any header, whole or cut in pieces, finds it hidden.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ulvano/http/answer.h"

namespace ulvano::http {

struct request;

// Whether ULVANO_DEBUG's value asks for the trace: unset, empty and "0" do not.
bool traceWanted(const char* value);

// What a header's value may show in the trace: Authorization as "Bearer ulv_live_…",
// "Bearer ulv_test_…" or "Bearer …"; Proxy-Authorization, Cookie, Set-Cookie and
// WWW-Authenticate as "…"; any other header as it is.
std::string traceValue(std::string_view name, std::string_view value);

// Where the trace goes, and the key it must not show. Made by whoever holds the key, for the
// exchanges of one request. Every piece of the key that is 4 bytes or longer shows as "…" wherever
// a line holds it, and the headers of a block are searched as one text, less their blanks, so that
// a key cut across the end of one header and the start of the next, or split by the blank of a
// folded header line, is found whole.
class tracer {
 public:
  tracer(std::ostream& out, std::string_view key);

  // "ulvano: debug: ", the text made one line with the key hidden, a line feed.
  void line(std::string_view text) const;
  // The method and URL, each header and the body's size.
  void request(const http::request& req) const;
  // The status line and each answer header.
  void head(int status, const headerFields& header) const;

 private:
  void shown(std::string_view text) const;  // a line as it is
  void headers(std::string_view direction, const std::vector<std::pair<std::string, std::string>>& fields) const;

  std::ostream& out_;
  std::string secret_;  // the key less its kind, which the trace may show
};

// A proxy URL without its user information; text that does not parse shows as "(not shown)",
// since it may hold a password.
std::string proxyShown(const std::string& proxy);

}  // namespace ulvano::http
