// What becomes of an answer: a task that has not finished, a finished answer held for standard
// output or kept in a private file, or a failure answer. A finished answer's body is never held
// whole: past what standard output takes, it goes to its file as it arrives, and is read in the
// same pass.
#include "ulvano/commands/delivery/deliver.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>

#include "ulvano/base/failures.h"
#include "ulvano/base/files/errors.h"
#include "ulvano/base/text/wording.h"
#include "ulvano/service/credits.h"
#include "ulvano/service/failure_of.h"
#include "ulvano/service/protocol.h"

namespace ulvano::delivery {

namespace {

// Larger answers go to a spill file; one of exactly this size still goes to standard output.
constexpr std::size_t largestOnStdout = 65536;

std::string messageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "";
}

// The line as a failure with the cause nested in it, as std::throw_with_nested makes it where the
// cause is being handled; without a cause, as it makes it elsewhere.
std::exception_ptr nestedIn(const std::string& line, const std::exception_ptr& cause) {
  try {
    if (cause) std::rethrow_exception(cause);
    std::throw_with_nested(std::runtime_error(line));
  } catch (...) {
    if (!cause) return std::current_exception();
    try {
      std::throw_with_nested(std::runtime_error(line));
    } catch (...) {
      return std::current_exception();
    }
  }
}

}  // namespace

outcome outcomeOf(const http::answer& a) {
  if (a.status == 202) {
    // A body that cannot be read has no task id, like one without it: both are failure answers.
    std::string id;
    try {
      id = service::readAnswerBody(a.body).taskID;
    } catch (const std::exception&) {
    }
    if (!id.empty()) return task{id, a.header.first(service::providerHeader), a.body};
  }
  return failure{std::make_exception_ptr(service::failureOf(a)), ""};
}

answerDelivery::answerDelivery(std::string outPath) : outPath_(std::move(outPath)) {}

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
    note += " " + text::plural(*credits, "credit");
  else
    note += " $" + cost;
  if (!id.empty()) note += "; request " + id;
  return note + ")";
}

failure answerDelivery::keep(const std::string& line, kept what, const std::exception_ptr& cause, std::string path) {
  if (path.empty() && (file_.size() > 0 || !body_.empty())) {
    const std::string id = requestID();
    path = rescue_.keep(file_, body_, matchesSpillName(id) ? id : madeUpStem(),
                        what == kept::whole ? ".json" : ".json.partial");
  }
  std::string told = line;
  if (!path.empty()) told += (what == kept::whole ? "; the answer is kept in " : "; what arrived is kept in ") + path;
  const std::string note = chargeNote();
  return {nestedIn(told + note, cause), note};
}

failure answerDelivery::failed(const std::exception_ptr& cause) {
  if (!charged_) return {cause, ""};
  return keep(messageOf(cause), kept::partial, cause);
}

failure answerDelivery::unshown(const std::exception_ptr& cause) {
  // A file of its own keeps the answer; a pipe or a device written in place does not.
  return keep(messageOf(cause), kept::whole, cause, writesInPlace() ? "" : named_);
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
std::string answerDelivery::name(const std::string& requestID) {
  if (out_) {
    if (out_->replaces())
      file_.replace(out_->directory(), out_->name());
    else
      out_->writeInPlace(file_);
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

outcome answerDelivery::finished() {
  service::answerBody read;
  try {
    shape_ = &reader_.finish();
    read = service::partsOf(
        *shape_, [&](service::bodySpan s) { return text(s); }, false);
  } catch (const std::exception& e) {
    const std::exception_ptr notJSON =
        nestedIn(std::string("the answer is not JSON: ") + e.what(), std::current_exception());
    return keep(messageOf(notJSON), kept::partial, notJSON);
  }
  metaRequestID_ = read.call.RequestID;
  const std::string requestID = this->requestID();
  if (!movedBecause_.empty()) return keep(movedBecause_, kept::whole, nullptr);

  if (file_.isOpen()) {
    try {
      named_ = name(requestID);
    } catch (const std::exception&) {
      return keep(messageOf(std::current_exception()), kept::whole, std::current_exception());
    }
  }
  return answered{named_, requestID, file_.isOpen() ? file_.size() : body_.size(), read.items, read.call, read.page};
}

outcome answerDelivery::finish(const http::answer& a) {
  if (a.status != 200) return outcomeOf(a);
  // A transport that kept the body whole: it goes the same way now, without a copy of it.
  if (!charged_) {
    try {
      accepts(a.status, a.header);
      http::writeInPieces(*this, a.body);
    } catch (const std::exception&) {
      return failed(std::current_exception());
    }
  }
  return finished();
}

}  // namespace ulvano::delivery
