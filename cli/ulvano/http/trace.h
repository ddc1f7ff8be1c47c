// The request trace asked for with ULVANO_DEBUG: lines on standard error that say what went out
// and what came back. The key is never among them: Authorization shows only the key's kind.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "ulvano/http/answer.h"

namespace ulvano::http {

struct request;

// Whether ULVANO_DEBUG's value asks for the trace: unset, empty and "0" do not.
bool traceWanted(const char* value);

// "ulvano: debug: ", the text made one line, a line feed.
void traceLine(std::ostream& out, std::string_view text);

// What a header's value may show in the trace: Authorization as "Bearer ulv_live_…",
// "Bearer ulv_test_…" or "Bearer …"; any other header as it is.
std::string traceValue(std::string_view name, std::string_view value);

// The method and URL, each header and the body's size.
void traceRequest(std::ostream& out, const request& req);

// The status line and each answer header.
void traceHead(std::ostream& out, int status, const headerFields& header);

// A proxy URL without its user information; text that does not parse shows as "(not shown)",
// since it may hold a password.
std::string proxyShown(const std::string& proxy);

}  // namespace ulvano::http
