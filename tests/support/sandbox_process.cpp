// Starting the sandbox with its log in a file of its own temporary directory.
#include "support/sandbox_process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ulvano::test {

namespace {

std::string quotedForShell(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The integer after "member": in a status answer; -1 without one.
std::int64_t numberAfter(const std::string& body, const std::string& member) {
  const auto at = body.find("\"" + member + "\":");
  if (at == std::string::npos) return -1;
  return std::stoll(body.substr(at + member.size() + 3));
}

}  // namespace

sandboxProcess::sandboxProcess(std::vector<std::string> options) : logPath_(tmp_.path() + "/sandbox.log") {
  std::string command = "exec " + quotedForShell(ULVANO_SANDBOX_BINARY) + " --port 0";
  for (const auto& o : options) command += " " + quotedForShell(o);
  command += " 2>" + quotedForShell(logPath_);
  child_ = std::make_unique<childProcess>(std::vector<std::string>{"/bin/sh", "-c", command},
                                          std::vector<std::string>{"PATH=/usr/bin:/bin"});
  const std::string start = child_->readLines(2);
  const auto value = [&](const std::string& name) {
    const auto at = start.find(name + "=");
    if (at == std::string::npos) return std::string();
    const auto end = start.find('\n', at);
    return start.substr(at + name.size() + 1, end - at - name.size() - 1);
  };
  url_ = value("ULVANO_URL");
  key_ = value("ULVANO_API_KEY");
  if (url_.empty()) throw std::runtime_error("the sandbox did not start: " + log());
}

std::string sandboxProcess::port() const {
  const std::size_t colon = url_.rfind(':');
  return url_.substr(colon + 1, url_.find('/', colon) - colon - 1);
}

std::vector<std::string> sandboxProcess::environment(const std::string& key) const {
  std::vector<std::string> env = {"ULVANO_URL=" + url_, "ULVANO_API_KEY=" + (key.empty() ? key_ : key),
                                  "TMPDIR=" + tmp_.path()};
  if (!trusted_.empty()) env.push_back("SSL_CERT_FILE=" + trusted_);
  return env;
}

processResult sandboxProcess::ulvano(std::vector<std::string> words, const std::string& key) {
  words.insert(words.begin(), ULVANO_BINARY);
  return runProcess(words, environment(key));
}

std::unique_ptr<childProcess> sandboxProcess::start(std::vector<std::string> words) {
  words.insert(words.begin(), ULVANO_BINARY);
  return std::make_unique<childProcess>(words, environment());
}

std::int64_t sandboxProcess::fromStatus(const char* member) {
  const processResult r = ulvano({"status"});
  return numberAfter(r.out, member);
}

std::int64_t sandboxProcess::balance() { return fromStatus("balanceCredits"); }
std::int64_t sandboxProcess::spent() { return fromStatus("spentCredits"); }
std::int64_t sandboxProcess::tlsHandshakes() { return fromStatus("tlsHandshakes"); }

std::string sandboxProcess::log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

processResult sandboxProcess::stop(int sig) {
  child_->signal(sig);
  processResult r = child_->wait();
  r.err = log();
  return r;
}

}  // namespace ulvano::test
