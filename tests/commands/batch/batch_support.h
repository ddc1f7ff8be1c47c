// What the tests of batch share: a scratch folder with a calls file, the ledger read back, the
// answers' credits and items, and the calls that the sandbox's log shows.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sandbox_process.h"
#include "support/scripted_server.h"
#include "ulvano/base/json/members.h"

namespace ulvano::test {

inline std::string contentsOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One line of a ledger, as much of it as the tests look at.
struct ledgerLine {
  long long line = 0;
  std::string status, task, file;
  std::optional<std::int64_t> charged;
  long long page = 0;  // 0 on a line of a call of one page
  std::string stop;
  std::optional<std::string> cursor, nextCursor;
};

inline std::vector<ledgerLine> ledgerOf(const std::string& outDir) {
  std::vector<ledgerLine> read;
  for (const std::string& text : linesOf(contentsOf(outDir + "/ledger.jsonl"))) {
    ledgerLine l;
    bool isCall = false;
    json::readMembers(text, [&](std::string_view name, std::string_view value) {
      if (name == "line") isCall = json::readInteger(value, l.line);
      if (name == "status") json::readText(value, l.status);
      if (name == "task") json::readText(value, l.task);
      if (name == "file") json::readText(value, l.file);
      if (name == "charged") json::readInteger(value, l.charged);
      if (name == "page") json::readInteger(value, l.page);
      if (name == "stop") json::readText(value, l.stop);
      if (name == "cursor") json::readText(value, l.cursor);
      if (name == "nextCursor") json::readText(value, l.nextCursor);
    });
    if (isCall) read.push_back(l);
  }
  return read;
}

// The members of the answer's "meta" and the elements of its "data"."items".
inline std::int64_t creditsOfAnswer(const std::string& body) {
  std::optional<std::int64_t> credits;
  json::readMembers(body, [&](std::string_view name, std::string_view meta) {
    if (name != "meta") return;
    json::readMembers(meta, [&](std::string_view inner, std::string_view value) {
      if (inner == "credits") json::readInteger(value, credits);
    });
  });
  return credits.value_or(-1);
}

inline std::vector<std::string> itemsOfAnswer(const std::string& body) {
  std::vector<std::string> items;
  json::readMembers(body, [&](std::string_view name, std::string_view data) {
    if (name != "data") return;
    json::readMembers(data, [&](std::string_view inner, std::string_view list) {
      if (inner == "items") json::readElements(list, [&](std::string_view item) { items.emplace_back(item); });
    });
  });
  return items;
}

// A scratch folder with a calls file in it.
class batchFolder {
 public:
  explicit batchFolder(const std::vector<std::string>& lines) : calls_(dir_.path() + "/calls.jsonl") {
    std::ofstream out(calls_);
    for (const auto& line : lines) out << line << "\n";
  }
  const std::string& calls() const { return calls_; }
  std::string outDir() const { return dir_.path() + "/calls.out"; }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  tempDir dir_;
  std::string calls_;
};

inline std::vector<std::string> userCalls(int n, const std::string& prefix = "u") {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i)
    lines.push_back(R"({"endpoint":"x/user","params":{"username":")" + prefix + std::to_string(i) + "\"}}");
  return lines;
}

inline std::vector<std::string> varyingCalls(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i)
    lines.push_back(R"({"endpoint":"test/vary","params":{"q":"w)" + std::to_string(i) + R"(","limit":100}})");
  return lines;
}

// Requests the log shows for the data calls of an endpoint (quotes included), and for tasks.
inline std::size_t callsLogged(const std::string& log, const std::string& endpoint) {
  return count(log, " /router/data/v1/" + endpoint + " ");
}

// Waits until the ledger holds that many lines of the status.
inline bool waitForLedger(const std::string& outDir, const std::string& status, std::size_t n) {
  for (int i = 0; i < 200; ++i) {
    std::size_t found = 0;
    if (std::filesystem::exists(outDir + "/ledger.jsonl"))
      for (const ledgerLine& l : ledgerOf(outDir)) found += l.status == status;
    if (found >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The environment of a run that reaches the sandbox's service at another host and port (its
// path the same), with the sandbox's key or another.
inline std::vector<std::string> reaching(const sandboxProcess& sandbox, const std::string& url,
                                         const std::string& key = {}) {
  const std::string& own = sandbox.url();
  const std::size_t path = own.find('/', own.find("//") + 2);
  std::vector<std::string> env = sandbox.environment(key);
  for (std::string& e : env)
    if (e.rfind("ULVANO_URL=", 0) == 0) e = "ULVANO_URL=" + url + (path == std::string::npos ? "" : own.substr(path));
  return env;
}

// A loopback address where nothing listens: every connection is refused.
inline std::string deadURL() {
  std::uint16_t port = 0;
  ::close(listenOnLoopback(port));
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace ulvano::test
