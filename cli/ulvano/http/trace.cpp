#include "ulvano/http/trace.h"

#include <curl/curl.h>

#include "ulvano/base/text/line.h"
#include "ulvano/http/header_name.h"
#include "ulvano/http/transport.h"

namespace ulvano::http {

bool traceWanted(const char* value) { return value != nullptr && *value != '\0' && std::string_view(value) != "0"; }

void traceLine(std::ostream& out, std::string_view text) {
  out << "ulvano: debug: ";
  text::writeOneLine(out, text);
  out << '\n';
  out.flush();
}

std::string traceValue(std::string_view name, std::string_view value) {
  if (!sameHeaderName(name, "Authorization")) return std::string(value);
  for (std::string_view kind : {"Bearer ulv_live_", "Bearer ulv_test_"}) {
    if (value.starts_with(kind)) return std::string(kind) + "\xe2\x80\xa6";
  }
  return "Bearer \xe2\x80\xa6";
}

void traceRequest(std::ostream& out, const request& req) {
  traceLine(out, req.method + " " + req.url);
  for (const auto& [name, value] : req.headers) traceLine(out, "> " + name + ": " + traceValue(name, value));
  traceLine(out, "request body: " + (req.body ? std::to_string(req.body->size()) + " bytes" : std::string("none")));
}

void traceHead(std::ostream& out, int status, const headerFields& header) {
  traceLine(out, "status " + std::to_string(status));
  for (const auto& [name, value] : header.fields) traceLine(out, "< " + name + ": " + traceValue(name, value));
}

std::string proxyShown(const std::string& proxy) {
  CURLU* url = curl_url();
  std::string shown = "(not shown)";
  char* text = nullptr;
  if (url != nullptr &&
      curl_url_set(url, CURLUPART_URL, proxy.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_OPTIONS, nullptr, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
    shown = text;
  }
  curl_free(text);
  curl_url_cleanup(url);
  return shown;
}

}  // namespace ulvano::http
