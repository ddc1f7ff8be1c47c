// The sandbox service on an HTTP (or HTTPS) server: binds at construction, serves in run(),
// and stops from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "sandbox/lib/options.h"
#include "sandbox/lib/service.h"

namespace httplib {
class Server;
}

namespace ulvano::sandbox {

class sandboxServer {
 public:
  // Throws std::runtime_error when the certificate cannot be loaded or the address bound.
  sandboxServer(const sandboxOptions& options, std::ostream& log);
  ~sandboxServer();
  sandboxServer(const sandboxServer&) = delete;
  sandboxServer& operator=(const sandboxServer&) = delete;

  int port() const { return port_; }
  // The base URL a client is given: scheme, host, port and "/router".
  std::string baseURL() const;
  const std::string& key() const { return key_; }
  service& state() { return service_; }

  void run();   // serves until stop()
  void stop();  // safe from any thread, also before or while run() starts

 private:
  sandboxOptions options_;
  std::string key_;
  std::ostream& log_;
  std::mutex logMutex_;
  service service_;
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
  std::atomic<bool> runStarted_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> runEnded_{false};
};

}  // namespace ulvano::sandbox
