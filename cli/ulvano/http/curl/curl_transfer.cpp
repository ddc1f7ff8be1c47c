// One libcurl transfer: the easy handle's settings, the callbacks that read the head and take the
// body, and what the end of the transfer means for the caller.
#include "ulvano/http/curl/curl_transfer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "ulvano/base/failures.h"
#include "ulvano/base/text/trim_blanks.h"
#include "ulvano/http/curl/ca_store.h"
#include "ulvano/http/curl/proxy.h"
#include "ulvano/http/header_name.h"
#include "ulvano/http/trace.h"

namespace ulvano::http {

namespace {

using progress = curlTransfer::progress;
using clock = curlTransfer::clock;

std::string limitText(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " milliseconds";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& p = *static_cast<progress*>(user);
  const std::size_t n = size * count;
  // Lines before the request went out can only be a proxy's answer to CONNECT: never the head,
  // whether or not libcurl keeps them back as asked.
  if (!p.requestStarted) return n;
  if (p.headInHand) return n;  // trailers after a chunked body are not part of the head
  try {
    std::string_view raw(data, n);
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) {
      // The end of a header block; an interim 1xx block is followed by another.
      if (p.result.status >= 200) {
        p.headInHand = true;
        if (p.trace != nullptr) p.trace->head(p.result.status, p.result.header);
        p.sinkTakes = p.sink != nullptr && p.sink->accepts(p.result.status, p.result.header);
      }
    } else if (line.substr(0, 5) == "HTTP/") {
      p.result.header.fields.clear();
      p.result.status = 0;
      std::size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        for (char c : line.substr(space + 1, 3)) {
          if (c < '0' || c > '9') break;
          p.result.status = p.result.status * 10 + (c - '0');
        }
      }
    } else if ((line.front() == ' ' || line.front() == '\t') && !p.result.header.fields.empty()) {
      std::string& value = p.result.header.fields.back().second;  // an obsolete folded line
      value += ' ';
      value += text::trimBlanks(line);
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      p.result.header.add(std::string(line.substr(0, colon)), std::string(text::trimBlanks(line.substr(colon + 1))));
    }
  } catch (...) {
    p.callbackFailure = std::current_exception();
    return 0;
  }
  return n;
}

// Counts decoded bytes, so the cap holds however the body was compressed.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& p = *static_cast<progress*>(user);
  const std::size_t n = size * count;
  if (n > bodyCap - p.received) {
    p.overCap = true;
    return 0;  // stops the transfer; the rest is never read
  }
  p.received += n;
  if (p.watched != nullptr) p.watched->store(p.received, std::memory_order_relaxed);
  if (!p.sinkTakes) {
    p.result.body.append(data, n);
    return n;
  }
  try {
    p.sink->write(std::string_view(data, n));
  } catch (...) {
    p.callbackFailure = std::current_exception();
    return 0;
  }
  return n;
}

// Only set when tracing: of libcurl's own commentary just what says which TLS was agreed and
// with whom. Headers and data it reports are left alone, since they hold the key.
int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  if (type != CURLINFO_TEXT) return 0;
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  for (std::string_view wanted : {"SSL connection using ", " subject: ", " subjectAltName: "}) {
    if (line.starts_with(wanted)) {
      try {
        static_cast<const tracer*>(user)->line("TLS: " + std::string(text::trimBlanks(line)));
      } catch (...) {
      }
    }
  }
  return 0;
}

// The sizes and times of one transfer, written once it has ended however it ended.
void traceEnd(const tracer& trace, CURL* easy, std::size_t received) {
  curl_off_t connect = 0, firstByte = 0, total = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
  curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
  curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total);
  const auto ms = [](curl_off_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(us) / 1000);
    return std::string(text);
  };
  trace.line("answer body: " + std::to_string(received) + " bytes; connect " + ms(connect) + ", first byte " +
             ms(firstByte) + ", total " + ms(total));
}

// libcurl calls this as it sets up a new TLS session, which is when the handshake begins.
CURLcode onTlsStart(CURL*, void*, void* user) {
  auto& p = *static_cast<progress*>(user);
  if (!p.handshakeStart) p.handshakeStart = clock::now();
  return CURLE_OK;
}

int onRequestReady(void* user, char*, char*, int, int) {
  static_cast<progress*>(user)->requestStarted = true;
  return CURL_PREREQFUNC_OK;
}

template <typename T>
void set(CURL* easy, CURLoption option, T value) {
  if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) {
    throw headFailure(std::string("cannot set up the request: ") + curl_easy_strerror(code));
  }
}

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// Without a store every TLS request would fail on the first certificate, with a cause that
// names neither the store nor the way to give one.
void setCertificateStore(CURL* easy, bool usesTls) {
  const std::optional<caStore> store = caStoreFromEnvironment();
  if (!store) {
    if (usesTls) throw headFailure(std::string(noCaStoreText));
    return;
  }
  if (!store->file.empty()) set(easy, CURLOPT_CAINFO, store->file.c_str());
  if (!store->dir.empty()) set(easy, CURLOPT_CAPATH, store->dir.c_str());
}

void setMethodAndBody(CURL* easy, const request& req) {
  if (req.body) {
    // Declared length, so the body goes out with Content-Length (0 for an empty one).
    set(easy, CURLOPT_POSTFIELDS, req.body->data());
    set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    if (req.method != "POST") set(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  } else if (req.method == "GET") {
    set(easy, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    set(easy, CURLOPT_NOBODY, 1L);
  } else {
    set(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
}

}  // namespace

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      throw headFailure(std::string("cannot initialise libcurl: ") + curl_easy_strerror(code));
    }
  });
}

curlTransfer::curlTransfer(const request& req) : req_(req), easy_(curl_easy_init()), url_(curl_url()) {
  if (easy_ == nullptr || url_ == nullptr) {
    release();
    throw headFailure("cannot set up libcurl");
  }
  p_.sink = req.sink;
  p_.watched = req.received;
  try {
    // A URL that does not parse means the request cannot be built; that is not a failure of the
    // exchange, so it goes up as it is.
    if (CURLUcode code = curl_url_set(url_, CURLUPART_URL, req.url.c_str(), CURLU_PATH_AS_IS); code != CURLUE_OK) {
      throw std::runtime_error(std::string("cannot build the request URL: ") + curl_url_strerror(code));
    }
    CURL* easy = easy_;
    set(easy, CURLOPT_ERRORBUFFER, errorText_);
    set(easy, CURLOPT_CURLU, url_);
    set(easy, CURLOPT_PATH_AS_IS, 1L);
    set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_NOSIGNAL, 1L);
    set(easy, CURLOPT_QUICK_EXIT, 1L);  // cancelling during name resolution must not wait for it
    set(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set(easy, CURLOPT_ACCEPT_ENCODING, "");
    // As large as curl's own: libcurl's default of 16 KiB makes many more small reads and copies.
    set(easy, CURLOPT_BUFFERSIZE, 102400L);
    // No connect time-out: 0 would mean libcurl's default of 300 seconds, so ask for the largest.
    set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));

    const std::string scheme = urlPart(url_, CURLUPART_SCHEME);
    peer_ = {urlPart(url_, CURLUPART_HOST), urlPart(url_, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    const proxySettings proxies = proxySettingsFromEnvironment();
    const std::string proxy = proxyFor(proxies, scheme, peer_.host, std::strtol(peer_.port.c_str(), nullptr, 10));
    tlsToProxy_ = proxy.starts_with("https://");
    set(easy, CURLOPT_PROXY, proxy.c_str());
    if (req.trace != nullptr) {
      p_.trace = req.trace;
      req.trace->line(proxy.empty() ? std::string("no proxy") : "proxy " + proxyShown(proxy));
      set(easy, CURLOPT_DEBUGFUNCTION, onDebug);
      set(easy, CURLOPT_DEBUGDATA, const_cast<void*>(static_cast<const void*>(req.trace)));
      set(easy, CURLOPT_VERBOSE, 1L);
    }
    set(easy, CURLOPT_NOPROXY, "");
    set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer to CONNECT is not the head
    setCertificateStore(easy, scheme == "https" || tlsToProxy_);

    bool hasAccept = false, hasExpect = false, hasContentType = false;
    for (const auto& [name, value] : req.headers) {
      // libcurl writes header lines as given: a line break would add lines of its own.
      if (!sendableHeaderName(name) || !sendableHeaderValue(value))
        throw headFailure("a request header holds a character that cannot be sent");
      hasAccept = hasAccept || sameHeaderName(name, "Accept");
      hasExpect = hasExpect || sameHeaderName(name, "Expect");
      hasContentType = hasContentType || sameHeaderName(name, "Content-Type");
      // "Name:" would remove a header of libcurl's; "Name;" is how it sends one with no value.
      std::string line = name;
      line += value.empty() ? ";" : ": ";
      line += value;
      addHeader(line);
    }
    // Take out what libcurl would add of its own accord: "Expect: 100-continue" stalls a large
    // body for a second, and the defaults for Accept and Content-Type are not ours to send.
    if (!hasExpect) addHeader("Expect:");
    if (!hasAccept) addHeader("Accept:");
    if (req.body && !hasContentType) addHeader("Content-Type:");
    set(easy, CURLOPT_HTTPHEADER, headers_);

    setMethodAndBody(easy, req);
    set(easy, CURLOPT_HEADERFUNCTION, onHeader);
    set(easy, CURLOPT_HEADERDATA, &p_);
    set(easy, CURLOPT_WRITEFUNCTION, onBody);
    set(easy, CURLOPT_WRITEDATA, &p_);
    set(easy, CURLOPT_SSL_CTX_FUNCTION, onTlsStart);
    set(easy, CURLOPT_SSL_CTX_DATA, &p_);
    set(easy, CURLOPT_PREREQFUNCTION, onRequestReady);
    set(easy, CURLOPT_PREREQDATA, &p_);
  } catch (...) {
    release();
    throw;
  }
}

curlTransfer::~curlTransfer() { release(); }

void curlTransfer::release() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (url_ != nullptr) curl_url_cleanup(url_);
  curl_slist_free_all(headers_);
  easy_ = nullptr;
  url_ = nullptr;
  headers_ = nullptr;
}

void curlTransfer::addHeader(const std::string& line) {
  curl_slist* longer = curl_slist_append(headers_, line.c_str());
  if (longer == nullptr) throw std::bad_alloc();
  headers_ = longer;
}

std::optional<std::chrono::milliseconds> curlTransfer::handshakeLeft(std::chrono::milliseconds limit) const {
  if (!p_.handshakeStart || p_.requestStarted) return std::nullopt;
  return std::chrono::ceil<std::chrono::milliseconds>(*p_.handshakeStart + limit - clock::now());
}

std::optional<std::chrono::milliseconds> curlTransfer::silenceLeft(std::chrono::milliseconds limit) {
  if (!p_.headInHand) return std::nullopt;
  // Bytes as they came over the wire, before any decoding, so that a body arriving slowly
  // compressed is not taken for silence.
  curl_off_t bytes = 0;
  curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
  if (!quietSince_ || bytes != arrived_) {
    quietSince_ = clock::now();
    arrived_ = bytes;
  }
  return std::chrono::ceil<std::chrono::milliseconds>(*quietSince_ + limit - clock::now());
}

void curlTransfer::noteMultiFailure(CURLMcode code) {
  if (errorText_[0] == '\0') std::snprintf(errorText_, sizeof errorText_, "%s", curl_multi_strerror(code));
}

// The whole request was handed to the connection: libcurl's own signs of "about to send" (the
// pre-request callback, the pre-transfer time) come before a byte has gone out.
bool curlTransfer::requestSent() const {
  long headerBytes = 0;
  curl_off_t bodyBytes = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &headerBytes) != CURLE_OK || headerBytes <= 0) return false;
  if (!req_.body) return true;
  return curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &bodyBytes) == CURLE_OK &&
         bodyBytes == static_cast<curl_off_t>(req_.body->size());
}

answer curlTransfer::finish(CURLcode outcome, stop how, const curlBounds& bounds) {
  if (p_.trace != nullptr) traceEnd(*p_.trace, easy_, p_.received);
  if (p_.callbackFailure) std::rethrow_exception(p_.callbackFailure);
  if (how == stop::cancelled) throwCancelled(p_.headInHand, req_.paid && !p_.headInHand && requestSent());
  if (how == stop::handshakeTooLong) throw headFailure("TLS handshake timed out after " + limitText(bounds.handshake));
  if (p_.overCap) throw std::runtime_error("the answer exceeds 64 MiB");
  if (how == stop::silent) throw std::runtime_error("the answer stopped: no byte for " + limitText(bounds.silence));
  if (outcome != CURLE_OK) {
    std::string text = errorText_[0] != '\0' ? std::string(errorText_) : std::string(curl_easy_strerror(outcome));
    if (p_.headInHand) throw std::runtime_error(text);
    if (!tlsToProxy_) {
      long verifyResult = 0;
      curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      if (std::optional<std::string> said = tlsFailureText(outcome, verifyResult, text, peer_)) text = *said;
    }
    throw headFailure(text);
  }
  if (!p_.headInHand) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    p_.result.status = static_cast<int>(status);
  }
  return std::move(p_.result);
}

std::exception_ptr curlTransfer::finish(CURLcode outcome, stop how, const curlBounds& bounds, answer& into) {
  try {
    into = finish(outcome, how, bounds);
    return nullptr;
  } catch (...) {
    into.status = p_.result.status;
    into.header = p_.result.header;
    return std::current_exception();
  }
}

}  // namespace ulvano::http
