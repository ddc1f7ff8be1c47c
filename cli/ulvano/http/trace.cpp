// The request trace, with the key hidden wherever it shows.
#include "ulvano/http/trace.h"

#include <curl/curl.h>

#include <algorithm>

#include "ulvano/base/text/line.h"
#include "ulvano/http/header_name.h"
#include "ulvano/http/transport.h"

namespace ulvano::http {

namespace {

// Shorter pieces of a key are left alone: they are as likely to be any other text's, and tell
// too little of a key to matter.
constexpr std::size_t shortestPiece = 4;

constexpr std::string_view hiddenMark = "\xe2\x80\xa6";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Marks each byte of text that lies in a run of shortest bytes or more that the secret holds too.
std::vector<bool> piecesIn(std::string_view text, std::string_view secret, std::size_t shortest) {
  std::vector<bool> hidden(text.size(), false);
  // run[j]: the length of the run common to the text up to the byte last read and to the secret
  // up to secret[j - 1]; updated from the end, so that run[j - 1] still holds the last byte's.
  std::vector<std::size_t> run(secret.size() + 1, 0);
  std::size_t marked = 0;  // the bytes before this one are marked already
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t longest = 0;
    for (std::size_t j = secret.size(); j > 0; --j) {
      run[j] = text[i] == secret[j - 1] ? run[j - 1] + 1 : 0;
      longest = std::max(longest, run[j]);
    }
    if (longest < shortest) continue;
    for (std::size_t k = std::max(marked, i + 1 - longest); k <= i; ++k) hidden[k] = true;
    marked = i + 1;
  }
  return hidden;
}

// The texts with every piece of the secret that is shortestPiece bytes or longer (or the whole
// of a shorter secret) shown as "…". The texts are searched as one, less their blanks.
std::vector<std::string> withoutSecret(const std::vector<std::string>& texts, std::string_view secret) {
  std::string key;
  for (char c : secret)
    if (!isBlank(c)) key += c;
  if (key.empty()) return texts;
  std::string joined;
  for (const std::string& text : texts)
    for (char c : text)
      if (!isBlank(c)) joined += c;
  const std::vector<bool> hidden = piecesIn(joined, key, std::min(shortestPiece, key.size()));

  std::vector<std::string> shown;
  std::size_t at = 0;  // in joined
  for (const std::string& text : texts) {
    std::string out;
    bool inside = false;  // in a hidden run, whose blanks go with it unless it ends there
    std::string blanks;
    for (char c : text) {
      if (isBlank(c)) {
        (inside ? blanks : out) += c;
      } else if (hidden[at++]) {
        if (!inside) out += hiddenMark;
        inside = true;
        blanks.clear();
      } else {
        out += blanks;
        blanks.clear();
        inside = false;
        out += c;
      }
    }
    shown.push_back(out + blanks);
  }
  return shown;
}

}  // namespace

bool traceWanted(const char* value) { return value != nullptr && *value != '\0' && std::string_view(value) != "0"; }

std::string traceValue(std::string_view name, std::string_view value) {
  for (std::string_view secret : {"Proxy-Authorization", "Cookie", "Set-Cookie", "WWW-Authenticate"}) {
    if (sameHeaderName(name, secret)) return std::string(hiddenMark);
  }
  if (!sameHeaderName(name, "Authorization")) return std::string(value);
  for (std::string_view kind : {"Bearer ulv_live_", "Bearer ulv_test_"}) {
    if (value.starts_with(kind)) return std::string(kind) + std::string(hiddenMark);
  }
  return "Bearer " + std::string(hiddenMark);
}

tracer::tracer(std::ostream& out, std::string_view key) : out_(out), secret_(key) {
  for (std::string_view kind : {"ulv_live_", "ulv_test_"}) {
    if (key.starts_with(kind)) secret_ = std::string(key.substr(kind.size()));
  }
}

void tracer::line(std::string_view text) const { shown(withoutSecret({std::string(text)}, secret_).front()); }

void tracer::shown(std::string_view text) const {
  out_ << "ulvano: debug: ";
  text::writeOneLine(out_, text);
  out_ << '\n';
  out_.flush();
}

// Names and values are searched apart, each in the order of the lines, so that a key cut across
// two values is found whole.
void tracer::headers(std::string_view direction, const std::vector<std::pair<std::string, std::string>>& fields) const {
  std::vector<std::string> names, values;
  for (const auto& [name, value] : fields) {
    names.push_back(name);
    values.push_back(traceValue(name, value));
  }
  names = withoutSecret(names, secret_);
  values = withoutSecret(values, secret_);
  for (std::size_t i = 0; i < fields.size(); ++i) shown(std::string(direction) + " " + names[i] + ": " + values[i]);
}

void tracer::request(const http::request& req) const {
  line(req.method + " " + req.url);
  headers(">", req.headers);
  line("request body: " + (req.body ? std::to_string(req.body->size()) + " bytes" : std::string("none")));
}

void tracer::head(int status, const headerFields& header) const {
  line("status " + std::to_string(status));
  headers("<", header.fields);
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
