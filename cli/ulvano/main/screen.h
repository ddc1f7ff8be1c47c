// What a run writes where a person is looking. At a terminal, standard output is held and written
// indented once it is whole, and a line on standard error tells that a slow call is still waiting
// or receiving, or how a batch goes. That line is erased before anything else reaches standard error or the held
// output, and before the run ends. Where no stream is a terminal every byte passes as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "ulvano/base/text/status_line.h"
#include "ulvano/http/transport.h"

namespace ulvano::cli {

// The indicator's text: "ulvano: waiting for x/search … 7 s", then, once the body flows,
// "ulvano: receiving x/search … 12.4 MiB, 9 s"; cut to the columns less three, so that neither it nor an echoed "^C"
// wraps.
std::string indicatorText(std::string_view awaited, std::uint64_t received, bool receiving, long seconds, int columns);

// The text cut to the columns less three.
std::string fitted(std::string text, int columns);

class screen {
 public:
  struct setting {
    bool outIsTerminal = false;
    bool errIsTerminal = false;
    std::string term;
  };
  screen(std::ostream& out, std::ostream& err, const setting& where);
  // Erases the indicator and writes what standard output still holds.
  ~screen();
  screen(const screen&) = delete;
  screen& operator=(const screen&) = delete;

  std::ostream& out() { return held_ ? *held_ : out_; }
  std::ostream& err() { return filtered_ ? *filtered_ : err_; }
  // The line of progress on standard error, where it is a terminal that can erase a line.
  text::statusLine* progress();

  // The transport with the indicator watching each exchange, which it names by the request's
  // label; the transport itself without one.
  std::shared_ptr<http::transport> watching(std::shared_ptr<http::transport> http);

  // Writes what standard output holds, then checks the write; the end of a successful run.
  void finish();

 private:
  class lineBuffer;
  class progressLine;
  class watchedTransport;
  friend class lineBuffer;
  friend class progressLine;
  friend class watchedTransport;

  // Under lock_: the indicator off the line, then held output, then the text.
  void emit(std::string_view text);
  // A line of progress, shown until anything else is written; empty text erases it.
  void status(std::string_view text);
  // Under lock_: text, already fitted to the terminal, in place of the line drawn before.
  void drawLocked(const std::string& text);
  void eraseLocked();
  void writeHeldLocked();
  void begin(std::string awaited);
  void end();
  void tick();

  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<std::ostringstream> held_;
  std::unique_ptr<lineBuffer> buffer_;
  std::unique_ptr<std::ostream> filtered_;
  std::unique_ptr<progressLine> progress_;

  // The indicator, when standard error is a terminal that can erase a line.
  bool indicator_ = false;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool active_ = false;
  bool drawn_ = false;
  bool midLine_ = false;  // standard error was flushed inside a line: nothing may be drawn
  std::string awaited_;
  std::chrono::steady_clock::time_point started_;
  std::atomic<std::uint64_t> received_{0};
  std::thread thread_;
};

}  // namespace ulvano::cli
