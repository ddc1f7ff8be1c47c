// What becomes of an answer: a task that has not finished, a finished answer on standard output
// or in a private file with a short envelope in its place, or a failure answer. A finished
// answer's body is never held whole: past what standard output takes, it goes to its file as it
// arrives, and is read in the same pass.
#include "ulvano/commands/delivery/deliver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>

#include "ulvano/base/failures.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/json/writer.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/commands/data/summaries.h"
#include "ulvano/commands/delivery/spill.h"
#include "ulvano/service/credits.h"
#include "ulvano/service/failure_of.h"
#include "ulvano/service/protocol.h"

namespace ulvano::data {

namespace {

// Larger answers go to a spill file; one of exactly this size still goes to standard output.
constexpr std::size_t largestOnStdout = 65536;

// The envelope in place of an answer that went to a file. Its raw parts are read back from the
// file piece by piece and written as they come, so that three huge preview items are never held.
void writeEnvelope(std::ostream& out, const files::privateFile& file, const std::string& path,
                   const service::answerShape& shape) {
  std::string text;
  auto flush = [&] {
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text::checkWritten(out);
    text.clear();
  };
  auto raw = [&](const std::optional<service::bodySpan>& span) {
    if (!span) {
      text += "null";
      return;
    }
    constexpr std::uint64_t piece = 1u << 20;
    json::rawCompactor compact(text);
    for (std::uint64_t at = span->begin; at < span->end; at += piece) {
      compact.feed(file.read(at, std::min(at + piece, span->end)));
      if (text.size() >= piece) flush();
    }
    compact.finish();
  };
  json::jsonValue name;
  name.v = path;
  text = "{\"bytes\":" + std::to_string(file.size()) + ",\"file\":" + json::toJSON(name) +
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
    id = service::readAnswerBody(a.body).taskID;
  } catch (const std::exception&) {
  }
  if (id.empty()) throw service::failureOf(a);
  text::writeBody(out, a.body);
  throw pendingError(id, a.header.first(service::providerHeader));
}

}  // namespace

answerDelivery::answerDelivery(std::string endpoint, std::string outPath)
    : endpoint_(std::move(endpoint)), outPath_(std::move(outPath)) {}

void answerDelivery::prepare() {
  if (prepared_) return;
  prepared_ = true;
  if (!outPath_.empty()) {
    out_ = std::make_unique<outTarget>(outPath_);
    // Made now, where it will be named: proof that it can be, before anything is paid for.
    if (out_->replaces()) return file_.create(out_->directory(), outPath_);
  }
  // Large answers go here, and so does any answer for --out written in place, until it is whole.
  spill_.prepare();
}

void answerDelivery::beforeSend() { prepare(); }

bool answerDelivery::accepts(int status, const http::headerFields& header) {
  if (status != 200) return false;
  charged_ = true;
  header_ = header;
  prepare();
  return true;
}

std::string answerDelivery::requestID() const {
  const std::string id = header_.first(service::requestIDHeader);
  return id.empty() ? metaRequestID_ : id;
}

std::string answerDelivery::chargeNote() const {
  if (!charged_) return "";
  const std::string cost = header_.first(service::costHeader);
  const std::string id = requestID();
  if (cost.empty()) return " (" + (id.empty() ? "" : "request " + id + "; ") + "the call may have been charged)";
  std::string note = " (charged";
  if (const auto credits = service::creditsOfUSD(cost))
    note += " " + plural(*credits, "credit");
  else
    note += " $" + cost;
  if (!id.empty()) note += "; request " + id;
  return note + ")";
}

void answerDelivery::keepAndFail(const std::string& cause, kept what, std::string path) {
  if (path.empty() && (file_.size() > 0 || !body_.empty())) {
    const std::string id = requestID();
    path = rescue_.keep(file_, body_, matchesSpillName(id) ? id : madeUpStem(),
                        what == kept::whole ? ".json" : ".json.partial");
  }
  std::string line = cause;
  if (!path.empty()) line += (what == kept::whole ? "; the answer is kept in " : "; what arrived is kept in ") + path;
  std::throw_with_nested(std::runtime_error(line + chargeNote()));
}

void answerDelivery::failed(const std::exception& cause) {
  if (!charged_) throw;
  keepAndFail(cause.what(), kept::partial);
}

void answerDelivery::openFile() {
  const std::string id = header_.first(service::requestIDHeader);
  const files::directory& spill = spill_.open();
  file_.create(spill, !out_ && matchesSpillName(id) ? spill.pathOf(id + ".json") : spill.path());
  file_.write(body_);
  body_.clear();
  body_.shrink_to_fit();
}

void answerDelivery::store(std::string_view piece) {
  if (!file_.isOpen()) {
    if (!out_ && body_.size() + piece.size() <= largestOnStdout) {
      body_.append(piece);
      return;
    }
    openFile();
  }
  file_.write(piece);
}

void answerDelivery::write(std::string_view piece) {
  // A body that is not JSON is still kept whole: it may hold most of what was paid for.
  reader_.feed(piece);
  try {
    if (movedBecause_.empty()) return store(piece);
  } catch (const std::exception& e) {
    // The rest of the answer goes to the rescue place, with what came before it.
    if (!rescue_.move(file_, body_)) throw;
    movedBecause_ = e.what();
  }
  try {
    file_.write(piece);
  } catch (const std::exception&) {
    // The first failure is the one to tell: it is why the answer is not where it was meant to be.
    std::throw_with_nested(std::runtime_error(movedBecause_));
  }
}

std::string answerDelivery::text(service::bodySpan span) const {
  if (file_.isOpen()) return file_.read(span.begin, span.end);
  return body_.substr(span.begin, span.end - span.begin);
}

// The file gets its name only now that the whole body has been read as one object: the --out path
// as given, or the spill file under the name it got.
std::string answerDelivery::name(const std::string& requestID, std::ostream& out) {
  if (out_) {
    if (out_->replaces()) {
      file_.replace(out_->directory(), out_->name());
    } else {
      // What went to standard output before stays ahead of the answer, should that be where it goes.
      out.flush();
      out_->writeInPlace(file_);
    }
    return outPath_;
  }
  const files::directory& spill = spill_.open();
  if (matchesSpillName(requestID)) {
    // An older file of that name, or a link planted there, goes; nothing is opened through it.
    const std::string name = requestID + ".json";
    if (unlinkat(spill.fd(), name.c_str(), 0) != 0 && errno != ENOENT)
      throw files::fileError("remove", spill.pathOf(name), errno);
    if (!file_.link(spill, name)) throw files::fileError("link", spill.pathOf(name), EEXIST);
    return spill.pathOf(name);
  }
  std::string path = linkUnder(file_, spill, madeUpStem(), ".json");
  if (path.empty()) throw files::fileError("link", spill.pathOf("answer-*.json"), EEXIST);
  return path;
}

void answerDelivery::deliverFinished(std::ostream& out, std::ostream& err) {
  service::answerBody read;
  const service::answerShape* shape = nullptr;
  try {
    shape = &reader_.finish();
    read = service::partsOf(
        *shape, [&](service::bodySpan s) { return text(s); }, false);
  } catch (const std::exception& e) {
    try {
      std::throw_with_nested(std::runtime_error(std::string("the answer is not JSON: ") + e.what()));
    } catch (const std::exception& notJSON) {
      keepAndFail(notJSON.what(), kept::partial);
    }
  }
  metaRequestID_ = read.call.RequestID;
  const std::string requestID = this->requestID();
  if (!movedBecause_.empty()) keepAndFail(movedBecause_, kept::whole);

  std::string file;
  if (!file_.isOpen()) {
    try {
      text::writeBody(out, body_);
    } catch (const std::exception& e) {
      keepAndFail(e.what(), kept::whole);
    }
  } else {
    try {
      file = name(requestID, out);
    } catch (const std::exception& e) {
      keepAndFail(e.what(), kept::whole);
    }
    try {
      writeEnvelope(out, file_, file, *shape);
    } catch (const std::exception& e) {
      // A file of its own keeps the answer; a pipe or a device written in place does not.
      keepAndFail(e.what(), kept::whole, out_ && !out_->replaces() ? "" : file);
    }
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
  if (!charged_) {
    try {
      accepts(a.status, a.header);
      http::writeInPieces(*this, a.body);
    } catch (const std::exception& e) {
      failed(e);
    }
  }
  deliverFinished(out, err);
}

void deliver(const http::answer& a, const std::string& endpoint, const std::string& outPath, std::ostream& out,
             std::ostream& err) {
  answerDelivery(endpoint, outPath).deliver(a, out, err);
}

}  // namespace ulvano::data
