// The --json object: inline or from a file, checked to be one object, its members read.
#include "ulvano/commands/data/parameters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "ulvano/base/failures.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/json/lexical.h"
#include "ulvano/base/json/members.h"
#include "ulvano/base/text/unicode.h"

namespace ulvano::data {

namespace {

const char* const notAnObject = "--json must be one JSON object of parameters";

std::string fileFailure(const char* operation, const std::string& path, int error) {
  return std::string("--json: ") + files::fileError(operation, path, error).what();
}

// The whole file, however large.
std::string readParameterFile(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw usageError(fileFailure("open", path, errno));
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      throw usageError(fileFailure("read", path, error));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Fills members from the text, or returns false when the text is not exactly one object. Bytes
// that are not UTF-8 are refused: the object travels on to the service as the user wrote it.
bool decodeObject(std::string_view text, std::map<std::string, jsonMember>& members) {
  if (!json::isUTF8(text)) return false;
  const std::optional<char> top = json::readMembers(text, [&](std::string_view name, std::string_view value) {
    jsonMember member;
    switch (value.front()) {
      case '"':
        member = {jsonMember::string, json::unescapedString(value).value_or("")};
        break;
      case '{':
        member = {jsonMember::object, std::string(value)};
        break;
      case '[':
        member = {jsonMember::array, std::string(value)};
        break;
      case 't':
      case 'f':
        member = {jsonMember::boolean, std::string(value)};
        break;
      case 'n':
        member = {jsonMember::null, "null"};
        break;
      default:
        // The literal travels on as written, beyond 64 bits too.
        member = {jsonMember::number, std::string(value)};
        break;
    }
    members[std::string(name)] = std::move(member);
  });
  return top == '{';
}

}  // namespace

parameterObject readObject(const std::string& value) {
  std::string fromFile;
  std::string_view text = value;
  if (!value.empty() && value[0] == '@') {
    fromFile = readParameterFile(value.substr(1));
    text = fromFile;
  }
  parameterObject result;
  std::string_view trimmed = text::trimSpace(text);
  if (!decodeObject(trimmed, result.members)) throw usageError(notAnObject);
  result.body = std::string(trimmed);
  return result;
}

}  // namespace ulvano::data
