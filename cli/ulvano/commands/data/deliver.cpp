// What becomes of an answer: a task that has not finished, a finished answer on standard output
// or in a private file with a short envelope in its place, or a failure answer. A finished
// answer's body is never held whole: past what standard output takes, it goes to its file as it
// arrives, and is read in the same pass.
#include "ulvano/commands/data/deliver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <random>
#include <stdexcept>

#include "ulvano/base/failures.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/commands/data/spill.h"
#include "ulvano/commands/data/summaries.h"
#include "ulvano/service/failure_of.h"

namespace ulvano::data {

namespace {

// Larger answers go to a spill file; one of exactly this size still goes to standard output.
constexpr std::size_t largestOnStdout = 65536;

// The envelope in place of an answer that went to a file. Its raw parts are read back from the
// file piece by piece and written as they come, so that three huge preview items are never held.
void writeEnvelope(std::ostream& out, const answerFile& file, const std::string& path, const answerShape& shape) {
  std::string text;
  auto flush = [&] {
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text::checkWritten(out);
    text.clear();
  };
  auto raw = [&](const std::optional<bodySpan>& span) {
    if (!span) {
      text += "null";
      return;
    }
    constexpr std::uint64_t piece = 1u << 20;
    text::rawCompactor compact(text);
    for (std::uint64_t at = span->begin; at < span->end; at += piece) {
      compact.feed(file.read({at, std::min(at + piece, span->end)}));
      if (text.size() >= piece) flush();
    }
    compact.finish();
  };
  text::jsonValue name;
  name.v = path;
  text = "{\"bytes\":" + std::to_string(file.size()) + ",\"file\":" + text::toJSON(name) +
         ",\"items\":" + (shape.items ? std::to_string(*shape.items) : "null") + ",\"meta\":";
  raw(shape.meta);
  text += ",\"page\":";
  raw(shape.page);
  text += ",\"preview\":[";
  for (std::size_t i = 0; i < shape.preview.size(); ++i) {
    if (i) text += ',';
    raw(shape.preview[i]);
  }
  text += "]}\n";
  flush();
}

[[noreturn]] void deliverTask(const http::answer& a, std::ostream& out) {
  // A body that cannot be read has no task id, like one without it: both are failure answers.
  std::string id;
  try {
    id = readAnswerBody(a.body).taskID;
  } catch (const std::exception&) {
  }
  if (id.empty()) throw service::failureOf(a);
  text::writeBody(out, a.body);
  throw pendingError(id, a.header.first("X-Router-Provider"));
}

// The Credits of a dollar amount the service gave, such as "0.025"; nothing unless it is exact.
std::optional<std::int64_t> creditsOf(const std::string& dollars) {
  const std::size_t point = dollars.find('.');
  std::string whole = dollars.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : dollars.substr(point + 1);
  while (fraction.size() > 3 && fraction.back() == '0') fraction.pop_back();
  if (whole.empty() || fraction.size() > 3 || whole.size() > 15) return std::nullopt;
  fraction.resize(3, '0');
  std::int64_t credits = 0;
  for (char c : whole + fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    credits = credits * 10 + (c - '0');
  }
  return credits;
}

// The directory a path's file is in.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names once every symbolic link at its end is followed.
std::string followLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    if (n <= 0) return path;
    to.resize(static_cast<std::size_t>(n));
    path = to.front() == '/' ? to : directoryOf(path) + "/" + to;
  }
  return path;
}

std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

answerDelivery::answerDelivery(std::string endpoint, std::string outPath)
    : endpoint_(std::move(endpoint)), outPath_(std::move(outPath)) {}

void answerDelivery::resolveOut() {
  if (resolved_ || outPath_.empty()) return;
  resolved_ = true;
  struct stat st {};
  if (stat(outPath_.c_str(), &st) != 0) {
    // Missing, or a link to nothing yet: the file is made where the links lead.
    target_ = followLinks(outPath_);
    return;
  }
  target_ = outPath_;
  if (S_ISDIR(st.st_mode)) return;
  if (!S_ISREG(st.st_mode)) {
    direct_ = true;
    return;
  }
  // The file the links lead to is the one replaced, beside itself.
  if (char* real = realpath(outPath_.c_str(), nullptr)) {
    target_ = real;
    std::free(real);
  }
}

void answerDelivery::beforeSend() {
  if (outPath_.empty()) return checkSpillDirectory();
  resolveOut();
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw fileError("open", outPath_, EISDIR);
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) throw fileError("open", outPath_, errno);
    if (direct_) return;
  } else if (errno != ENOENT) {
    throw fileError("open", outPath_, errno);
  }
  // A file that is made and dropped at once: what the answer's file will need.
  answerFile probe;
  probe.open(directoryOf(target_), outPath_);
}

bool answerDelivery::accepts(int status, const http::headerFields& header) {
  if (status != 200) return false;
  charged_ = true;
  header_ = header;
  resolveOut();
  return true;
}

std::string answerDelivery::chargeNote() const {
  if (!charged_) return "";
  std::string note = " (charged";
  const std::string cost = header_.first("X-Router-Cost");
  if (const auto credits = creditsOf(cost))
    note += " " + plural(*credits, "credit");
  else if (!cost.empty())
    note += " $" + cost;
  std::string id = header_.first("X-Router-Request-Id");
  if (id.empty()) id = metaRequestID_;
  if (!id.empty()) note += "; request " + id;
  return note + ")";
}

void answerDelivery::openFile() {
  if (!outPath_.empty()) {
    // A pipe or a device has no directory to make a file in; its body waits with the temporary files.
    file_.open(direct_ ? temporaryDirectory() : directoryOf(target_), outPath_);
  } else {
    spillDir_ = usableSpillDirectory();
    const std::string id = header_.first("X-Router-Request-Id");
    file_.open(spillDir_, matchesSpillName(id) ? spillDir_ + "/" + id + ".json" : spillDir_);
  }
  file_.write(body_);
  body_.clear();
  body_.shrink_to_fit();
}

void answerDelivery::write(std::string_view piece) {
  if (!broken_ && !reader_.feed(piece)) broken_ = true;
  if (broken_) {
    // Read to the end and thrown away, so that a cut or the cap is reported ahead of it.
    body_.clear();
    return;
  }
  try {
    if (!file_.isOpen()) {
      if (outPath_.empty() && body_.size() + piece.size() <= largestOnStdout) {
        body_.append(piece);
        return;
      }
      openFile();
    }
    file_.write(piece);
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what() + chargeNote());
  }
}

std::string answerDelivery::text(bodySpan span) const {
  if (file_.isOpen()) return file_.read(span);
  return body_.substr(span.begin, span.end - span.begin);
}

// The file gets its name only now that the whole body has been read as one object: the --out path
// as given, or the spill file under the name it got.
std::string answerDelivery::name(const std::string& requestID) {
  if (!outPath_.empty()) {
    if (!direct_) {
      file_.replace(target_);
      return outPath_;
    }
    const int fd = openPrivate(outPath_, links::follow, false);
    try {
      file_.copyTo(fd, outPath_);
    } catch (...) {
      close(fd);
      throw;
    }
    if (close(fd) != 0) throw fileError("close", outPath_, errno);
    return outPath_;
  }
  const std::string path = spillDir_ + "/" + requestID + ".json";
  if (matchesSpillName(requestID)) {
    // An older file of that name, or a link planted there, goes; nothing is opened through it.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) throw fileError("remove", path, errno);
    if (!file_.link(path)) throw fileError("link", path, EEXIST);
    return path;
  }
  static std::mt19937 random(std::random_device{}());
  constexpr int tries = 100;
  for (int i = 0; i < tries; ++i) {
    const std::string generated =
        spillDir_ + "/answer-" + std::to_string(static_cast<std::uint32_t>(random())) + ".json";
    if (file_.link(generated)) return generated;
  }
  throw fileError("link", spillDir_ + "/answer-*.json", EEXIST);
}

void answerDelivery::deliverFinished(std::ostream& out, std::ostream& err) {
  answerBody read;
  const answerShape* shape = nullptr;
  try {
    shape = &reader_.finish();
    read = partsOf(
        *shape, [&](bodySpan s) { return text(s); }, false);
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("the answer is not JSON: ") + e.what()));
  }
  metaRequestID_ = read.call.RequestID;
  std::string requestID = header_.first("X-Router-Request-Id");
  if (requestID.empty()) requestID = read.call.RequestID;

  std::string file;
  try {
    if (!file_.isOpen()) {
      text::writeBody(out, body_);
    } else {
      file = name(requestID);
      writeEnvelope(out, file_, file, *shape);
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what() + chargeNote());
  }

  result_ = {file, requestID, file_.isOpen() ? file_.size() : body_.size(), read.items, read.call};

  // The answer is delivered by now; a summary that cannot be written is no failure.
  try {
    err << text::oneLine(callSummary(header_, read.call, endpoint_, read.items, file, requestID)) << "\n" << std::flush;
  } catch (...) {
  }
}

void answerDelivery::deliver(const http::answer& a, std::ostream& out, std::ostream& err) {
  if (a.status == 202) deliverTask(a, out);
  if (a.status != 200) throw service::failureOf(a);
  // A transport that kept the body whole: it goes the same way now, without a copy of it.
  if (!charged_ && accepts(a.status, a.header)) http::writeInPieces(*this, a.body);
  deliverFinished(out, err);
}

void deliver(const http::answer& a, const std::string& endpoint, const std::string& outPath, std::ostream& out,
             std::ostream& err) {
  answerDelivery(endpoint, outPath).deliver(a, out, err);
}

}  // namespace ulvano::data
