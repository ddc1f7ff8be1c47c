// A running ulvano-sandbox for tests, on a free loopback port, and ulvano run against it. The
// sandbox's log (a line per request) goes to a file, so that a test of many calls never fills a
// pipe, and can be read to see what reached the service.
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace ulvano::test {

class sandboxProcess {
 public:
  explicit sandboxProcess(std::vector<std::string> options = {});

  const std::string& url() const { return url_; }
  // The port of the URL, as text.
  std::string port() const;
  const std::string& key() const { return key_; }
  // The private temporary directory the runs of ulvano get as TMPDIR.
  const std::string& tmp() const { return tmp_.path(); }

  // ulvano trusts the certificates this CA file names, for a sandbox that serves HTTPS.
  void trust(const std::string& caFile) { trusted_ = caFile; }
  // The environment ulvano runs with: this sandbox's URL and key (or another key), TMPDIR.
  std::vector<std::string> environment(const std::string& key = {}) const;
  // Runs ulvano to its end.
  processResult ulvano(std::vector<std::string> words, const std::string& key = {});
  // Starts ulvano and leaves it running.
  std::unique_ptr<childProcess> start(std::vector<std::string> words);

  std::int64_t balance();
  std::int64_t spent();
  std::int64_t tlsHandshakes();
  // Everything the sandbox has logged so far.
  std::string log() const;

  processResult stop(int sig = SIGTERM);

 private:
  std::int64_t fromStatus(const char* member);

  tempDir tmp_;
  std::string logPath_;
  std::unique_ptr<childProcess> child_;
  std::string url_;
  std::string key_;
  std::string trusted_;
};

}  // namespace ulvano::test
