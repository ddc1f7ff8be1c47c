// The HTTP side of the sandbox: cpp-httplib carries requests to the service and its answers back.
#include "sandbox/lib/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ulvano::sandbox {

namespace {

std::string keyOf(const sandboxOptions& options) { return options.key.empty() ? newTestKey() : options.key; }

// TLS handshakes the server has completed: OpenSSL tells each through the context's info
// callback, which takes no argument of ours, so the count is the process's.
std::atomic<std::int64_t> handshakes{0};

void onTlsInfo(const SSL* ssl, int where, int) {
  // TLS 1.3 reports the end of a handshake again for each session ticket it sends afterwards;
  // a handshake begins only once per connection.
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && !SSL_is_init_finished(ssl)) ++handshakes;
}

serviceOptions serviceOptionsOf(const sandboxOptions& options, const std::string& key) {
  serviceOptions s;
  s.key = key;
  s.balance = options.balance;
  s.spendLimit = options.spendLimit;
  s.rateLimit = options.rateLimit;
  if (!options.tlsCert.empty()) s.tlsHandshakes = [] { return handshakes.load(); };
  return s;
}

// Why the address could not be listened on, in words.
std::string whyNot(bool socketMade, int error) {
  if (!socketMade) return "no such host name or address";
  switch (error) {
    case EADDRINUSE:
      return "the port is in use";
    case EADDRNOTAVAIL:
      return "the address is not one of this machine's";
    case EACCES:
      return "this user may not listen on that port";
    default: {
      std::string words = std::strerror(error);
      if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
      return words;
    }
  }
}

// Paths are matched by patterns inside the HTTP library, whose matcher recurses once per
// character; a bound on the path keeps a hostile request from exhausting a thread's stack.
constexpr std::size_t longestPath = 2048;

}  // namespace

sandboxServer::sandboxServer(const sandboxOptions& options, std::ostream& log)
    : options_(options), key_(keyOf(options)), log_(log), service_(serviceOptionsOf(options, key_)) {
  if (!options.tlsCert.empty()) {
    http_ = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
  } else {
    http_ = std::make_unique<httplib::Server>();
  }
  if (!http_->is_valid()) throw std::runtime_error("cannot load the TLS certificate or key");
  if (!options.tlsCert.empty()) {
    SSL_CTX_set_info_callback(static_cast<httplib::SSLServer&>(*http_).ssl_context(), onTlsInfo);
  }

  // Each open connection holds a thread while it is kept alive, and a call that waits for a slow
  // run holds its thread for up to the longest wait: enough threads for a client with 64 calls in
  // flight, and some to spare.
  http_->new_task_queue = [] { return new httplib::ThreadPool(160); };
  // A client that keeps its connections open pays for one handshake a connection, not a call.
  http_->set_keep_alive_max_count(1000000);
  http_->set_keep_alive_timeout(30);
  // An answer goes out as a head and a body: without this, the body of each answer on a kept-open
  // connection would wait for the client's delayed acknowledgement of the head, 40 ms a call.
  http_->set_tcp_nodelay(true);
  http_->set_payload_max_length(8 << 20);
  http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path.size() <= longestPath) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 414;
    res.set_content(R"({"error":{"code":"invalid_request","message":"the path is too long","charged":false}})",
                    "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });

  const auto handler = [this](const httplib::Request& hreq, httplib::Response& hres) {
    const auto started = std::chrono::steady_clock::now();
    request req;
    req.method = hreq.method;
    req.path = hreq.path;
    // The query from the request line alone: the library would also mix in the fields of a
    // form-encoded body, which a data call never sends as parameters.
    httplib::Params query;
    if (const auto mark = hreq.target.find('?'); mark != std::string::npos) {
      httplib::detail::parse_query_text(hreq.target.substr(mark + 1), query);
    }
    for (const auto& [name, value] : query) req.query.emplace(name, value);
    for (const auto& [name, value] : hreq.headers) req.headers.emplace_back(name, value);
    req.body = hreq.body;

    response res = service_.handle(req);
    hres.status = res.status;
    for (const auto& [name, value] : res.headers) hres.set_header(name.c_str(), value);
    // Served through a content provider of known length, which the library never compresses:
    // its brotli compressor takes seconds over an answer of a few MiB, and the client gains
    // nothing from compression on loopback.
    auto body = std::make_shared<std::string>(std::move(res.body));
    const std::size_t size = body->size();
    hres.set_content_provider(size, "application/json",
                              [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                              });

    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string code = res.header("X-Router-Error");
    // The path alone: the key is in a header and never logged; queries may hold user data.
    std::lock_guard lock(logMutex_);
    log_ << "ulvano-sandbox: " << req.method << " " << req.path << " " << res.status;
    if (!code.empty()) log_ << " " << code;
    log_ << " " << size << " bytes " << ms << " ms " << res.header("X-Router-Request-Id") << "\n";
    log_.flush();
  };
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->Put(".*", handler);
  http_->Patch(".*", handler);
  http_->Delete(".*", handler);

  // The library's own options share the port with any socket of the same user (SO_REUSEPORT):
  // a second sandbox on a taken port would start and take some of the calls. Only the quick
  // rebind after a stop, while old connections linger, is wanted.
  const auto socketMade = std::make_shared<bool>(false);
  http_->set_socket_options([socketMade](socket_t sock) {
    *socketMade = true;
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The library tells only that binding failed; errno still holds why, when a socket was made
  // for the address at all.
  errno = 0;
  if (options.port == 0) {
    port_ = http_->bind_to_any_port(options.host);
  } else {
    port_ = http_->bind_to_port(options.host, options.port) ? options.port : -1;
  }
  if (port_ < 0) {
    const int error = errno;
    const std::string where = options.port == 0 ? options.host : options.host + " port " + std::to_string(options.port);
    throw std::runtime_error("cannot listen on " + where + ": " + whyNot(*socketMade, error));
  }
}

sandboxServer::~sandboxServer() { stop(); }

std::string sandboxServer::baseURL() const {
  const bool v6 = options_.host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + options_.host + "]" : options_.host;
  return (options_.tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port_) + "/router";
}

void sandboxServer::run() {
  runStarted_ = true;
  if (!stopRequested_) http_->listen_after_bind();
  runEnded_ = true;
}

void sandboxServer::stop() {
  stopRequested_ = true;
  service_.shutdown();
  if (!runStarted_) return;
  // The library ignores a stop that comes before it has begun listening, so ask again until
  // the serving loop has ended.
  while (!runEnded_) {
    http_->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ulvano::sandbox
