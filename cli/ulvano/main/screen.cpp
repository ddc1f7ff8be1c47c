// The screen: held and indented standard output, and the waiting indicator drawn on standard error.
#include "ulvano/main/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ulvano/base/json/write/indent.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/base/text/status_line.h"
#include "ulvano/http/exchange_pool.h"

namespace ulvano::cli {

namespace {

using namespace std::chrono_literals;

// Shown after the call has taken this long, and redrawn this often.
constexpr auto quietFor = 1s;
constexpr auto redrawEvery = 250ms;

// Carriage return, then erase to the end of the line.
constexpr std::string_view eraseLine = "\r\x1b[K";

std::string sizeText(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < std::uint64_t{1024} * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

int terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string indicatorText(std::string_view awaited, std::uint64_t received, bool receiving, long seconds, int columns) {
  std::string text = receiving ? "ulvano: receiving " : "ulvano: waiting for ";
  // The name is shown as a line of stderr shows any outside text: no control byte reaches the
  // terminal.
  text += text::oneLine(awaited);
  text += " \xe2\x80\xa6 ";
  if (receiving) text += sizeText(received) + ", ";
  text += std::to_string(seconds) + " s";
  return fitted(std::move(text), columns);
}

std::string fitted(std::string text, int columns) {
  // Columns are counted as characters: a continuation byte of UTF-8 takes none. Three are left
  // free: a line that fills the last column wraps on some terminals, and the terminal's own echo
  // of an interrupt ("^C") must fit on the line, or it pushes part of the line above, out of reach
  // of the erase.
  const int room = columns - 3;
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (used == room) return text.substr(0, i);
    ++used;
  }
  return room <= 0 ? std::string() : text;
}

// Standard error, passed on a whole line at a time, so that the indicator is never drawn inside
// a line and erasing it never takes part of one along.
class screen::lineBuffer : public std::streambuf {
 public:
  explicit lineBuffer(screen& s) : screen_(s) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    line_.append(data, static_cast<std::size_t>(n));
    if (std::memchr(data, '\n', static_cast<std::size_t>(n)) != nullptr) {
      const std::size_t end = line_.rfind('\n');
      screen_.emit(std::string_view(line_).substr(0, end + 1));
      line_.erase(0, end + 1);
    }
    return n;
  }
  int sync() override {
    if (!line_.empty()) {
      screen_.emit(line_);
      line_.clear();
    }
    return screen_.err_.good() ? 0 : -1;
  }

 private:
  screen& screen_;
  std::string line_;
};

// Standard error's last line at a terminal that can erase a line: a command's progress stands there
// until anything else is written.
class screen::progressLine : public text::statusLine {
 public:
  explicit progressLine(screen& s) : shownOn_(s) {}
  void show(std::string_view text) override { shownOn_.status(text); }

 private:
  screen& shownOn_;
};

// Tells the screen when each exchange begins and ends, and lets the transport count the bytes.
class screen::watchedTransport : public http::transport {
 public:
  watchedTransport(screen& s, std::shared_ptr<http::transport> inner) : screen_(s), inner_(std::move(inner)) {}

  http::answer exchange(const http::cancellation& cancel, const http::request& req) override {
    http::request watched = req;
    watched.received = &screen_.received_;
    screen_.begin(req.label);
    struct ending {
      screen& s;
      ~ending() { s.end(); }
    } ended{screen_};
    return inner_->exchange(cancel, watched);
  }

  // Exchanges many at once are not watched one by one: whoever drives them tells their progress.
  std::unique_ptr<http::exchangePool> pool(std::size_t jobs) override { return inner_->pool(jobs); }

 private:
  screen& screen_;
  std::shared_ptr<http::transport> inner_;
};

screen::screen(std::ostream& out, std::ostream& err, const setting& where) : out_(out), err_(err) {
  indicator_ = where.errIsTerminal && !where.term.empty() && where.term != "dumb";
  if (where.outIsTerminal) held_ = std::make_unique<std::ostringstream>();
  if (held_ || indicator_) {
    buffer_ = std::make_unique<lineBuffer>(*this);
    filtered_ = std::make_unique<std::ostream>(buffer_.get());
  }
  if (indicator_) {
    progress_ = std::make_unique<progressLine>(*this);
    thread_ = std::thread([this] { tick(); });
  }
}

screen::~screen() {
  if (thread_.joinable()) {
    {
      std::lock_guard hold(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  try {
    if (filtered_) filtered_->flush();
    std::lock_guard hold(lock_);
    eraseLocked();
    writeHeldLocked();
    out_.flush();
  } catch (...) {
    // A failed write of standard output is told by finish on the way out of a successful run;
    // on the way out of a failed one the failure already in hand is the one to tell.
  }
}

text::statusLine* screen::progress() { return progress_.get(); }

std::shared_ptr<http::transport> screen::watching(std::shared_ptr<http::transport> http) {
  if (!indicator_) return http;
  if (!http) http = http::newCurlTransport();
  return std::make_shared<watchedTransport>(*this, std::move(http));
}

void screen::finish() {
  if (filtered_) filtered_->flush();
  std::lock_guard hold(lock_);
  eraseLocked();
  writeHeldLocked();
  out_.flush();
  text::checkWritten(out_);
}

void screen::emit(std::string_view text) {
  std::lock_guard hold(lock_);
  eraseLocked();
  writeHeldLocked();
  err_.write(text.data(), static_cast<std::streamsize>(text.size()));
  err_.flush();
  midLine_ = !text.empty() && text.back() != '\n';
}

void screen::status(std::string_view text) {
  std::lock_guard hold(lock_);
  if (text.empty()) return eraseLocked();
  // Standard error was left inside a line: drawing now would break it.
  if (midLine_) return;
  drawLocked(fitted(std::string(text), terminalColumns()));
}

void screen::drawLocked(const std::string& text) {
  const std::string line = "\r" + text + "\x1b[K";
  err_.write(line.data(), static_cast<std::streamsize>(line.size()));
  err_.flush();
  drawn_ = true;
}

void screen::eraseLocked() {
  if (!drawn_) return;
  err_.write(eraseLine.data(), static_cast<std::streamsize>(eraseLine.size()));
  err_.flush();
  drawn_ = false;
}

// Held output goes out whole lines at a time: a JSON text is written with its line feed at the
// end, so a part without one is not yet whole. It is read where it is held, not copied.
void screen::writeHeldLocked() {
  if (!held_) return;
  const std::string_view text = held_->view();
  const std::size_t end = text.rfind('\n');
  if (end == std::string_view::npos) return;
  json::writeForTerminal(out_, text.substr(0, end + 1));
  held_->str(std::string(text.substr(end + 1)));
  held_->seekp(0, std::ios::end);
  out_.flush();
}

void screen::begin(std::string awaited) {
  std::lock_guard hold(lock_);
  awaited_ = std::move(awaited);
  received_.store(0, std::memory_order_relaxed);
  started_ = std::chrono::steady_clock::now();
  active_ = true;
}

void screen::end() {
  std::lock_guard hold(lock_);
  active_ = false;
  eraseLocked();
}

void screen::tick() {
  std::unique_lock hold(lock_);
  while (!stopping_) {
    wake_.wait_for(hold, redrawEvery);
    if (stopping_ || !active_ || midLine_) continue;
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    if (elapsed < quietFor) continue;
    const std::uint64_t received = received_.load(std::memory_order_relaxed);
    drawLocked(indicatorText(awaited_, received, received > 0,
                             static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()),
                             terminalColumns()));
  }
}

}  // namespace ulvano::cli
