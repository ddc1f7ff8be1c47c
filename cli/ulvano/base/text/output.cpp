// The writers of standard output: answer bodies as received (less surrounding white space) and
// our own values as compact JSON. Large bodies go out in one write, without copies.
#include "ulvano/base/text/output.h"

#include <cerrno>
#include <stdexcept>
#include <string>

#include "ulvano/base/files/errors.h"
#include "ulvano/base/text/unicode.h"

namespace ulvano::text {

void checkWritten(std::ostream& out) {
  out.flush();
  if (out) return;
  const int cause = errno;
  throw std::runtime_error("write standard output: " + (cause != 0 ? files::reason(cause) : "the stream failed"));
}

void writeBody(std::ostream& out, std::string_view body) {
  const std::string_view text = trimSpace(body);
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.put('\n');
  checkWritten(out);
}

void writeJSON(std::ostream& out, const json::jsonValue& value) {
  std::string text = json::toJSON(value);
  text += '\n';
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  checkWritten(out);
}

}  // namespace ulvano::text
