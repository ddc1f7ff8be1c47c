// Outside text made safe for one line of standard error.
#include "ulvano/base/text/line.h"

#include "ulvano/base/failures.h"
#include "ulvano/base/json/lexical.h"

namespace ulvano::text {

namespace {

// Hands text to put as runs of bytes that stay and the escapes of those that do not: a control
// byte, and a byte from 0x80 to 0x9F outside well-formed UTF-8, as \xNN; a C1 control character
// as \u00NN.
template <typename Put>
void escapeControls(std::string_view text, Put put) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      ++i;
      continue;
    }
    const std::size_t length = byte < 0x80 ? 1 : json::utf8SequenceLength(text.substr(i));
    if (length == 1 || (length == 0 && byte <= 0x9F)) {
      put(text.substr(run, i - run));
      const char escaped[] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
      put(std::string_view(escaped, sizeof escaped));
      run = ++i;
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      put(text.substr(run, i - run));
      const auto low = static_cast<unsigned char>(text[i + 1]);
      const char escaped[] = {'\\', 'u', '0', '0', hex[low >> 4], hex[low & 0xF]};
      put(std::string_view(escaped, sizeof escaped));
      run = i += 2;
    } else {
      i += length == 0 ? 1 : length;
    }
  }
  put(text.substr(run));
}

// Escaped text gathered into writes of a bounded size: standard error is unbuffered, and a text
// full of control characters would otherwise cost a write for every few bytes.
class lineWriter {
 public:
  explicit lineWriter(std::ostream& out) : out_(out) {}

  void text(std::string_view text) {
    escapeControls(text, [&](std::string_view piece) {
      if (buffer_.size() + piece.size() > capacity) flush();
      if (piece.size() > capacity)
        out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      else
        buffer_ += piece;
    });
  }

  // Writes out what is gathered; call it last.
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t capacity = std::size_t{64} * 1024;
  std::ostream& out_;
  std::string buffer_;
};

}  // namespace

std::string oneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  appendOneLine(line, text);
  return line;
}

void appendOneLine(std::string& out, std::string_view text) {
  escapeControls(text, [&](std::string_view piece) { out += piece; });
}

void writeOneLine(std::ostream& out, std::string_view text) {
  lineWriter line(out);
  line.text(text);
  line.flush();
}

void writeFailureLine(std::ostream& err, const std::exception& failure) {
  lineWriter line(err);
  line.text("ulvano: ");
  if (const auto* outside = dynamic_cast<const outsideTextFailure*>(&failure)) {
    outside->pieces([&](std::string_view piece) { line.text(piece); });
  } else {
    line.text(failure.what());
  }
  line.flush();
  err << '\n' << std::flush;
}

}  // namespace ulvano::text
