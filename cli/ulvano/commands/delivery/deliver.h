// What becomes of the answer of a paid call or a task fetch, told as an outcome. This writes to no
// stream: each command shows the outcome its own way (show.h for data and tasks result).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ulvano/base/files/directory.h"
#include "ulvano/base/files/private_file.h"
#include "ulvano/commands/delivery/out_target.h"
#include "ulvano/commands/delivery/rescue.h"
#include "ulvano/commands/delivery/spill.h"
#include "ulvano/http/answer.h"
#include "ulvano/http/body_sink.h"
#include "ulvano/service/answer_body.h"

namespace ulvano::delivery {

// A finished answer, read whole as one JSON object and kept: at file, or, when file is empty, held
// by its delivery for standard output.
struct answered {
  std::string file;
  std::string requestID;
  std::uint64_t bytes = 0;
  std::optional<std::size_t> items;
  service::callMeta meta;
  std::optional<std::string> page;  // the answer's "page" member as received; absent when missing
};

// The service runs the call as a task, whose answer a later fetch of its ID gets.
struct task {
  std::string id;
  std::string provider;
  std::string body;  // the answer that says so, as it came
};

// The failure the call ends with, typed as a command ends with it: the apiError of a failure answer
// or the failure of the exchange itself; after a status-200 head, the line that says where what
// arrived is kept, with the charge note, the cause nested.
struct failure {
  std::exception_ptr error;
  std::string chargeNote;  // as chargeNote() gives it; empty when nothing was charged
};

using outcome = std::variant<answered, task, failure>;

// What an answer that no delivery took says: a task (a 202 with its ID), or else a failure.
outcome outcomeOf(const http::answer& a);

// The delivery of one answer. 202 with a task: the task. 200: the body goes, as it arrives, to
// memory (up to 64 KiB, for standard output) or to its file, which gets its name once the body is
// whole. Anything else: failureOf.
//
// A status-200 answer has been paid for, so it is always kept: when anything fails after its head,
// what arrived is kept in the rescue place (rescue.h), and the failure names that file, the charge
// and the request id.
class answerDelivery : public http::bodySink {
 public:
  // outPath: --out as given, or empty for standard output.
  explicit answerDelivery(std::string outPath);

  // Everything local the delivery needs, settled before the request is sent, so that a paid
  // answer is not lost to it: --out's file and directory, or else the place of the spill
  // directory, held open (the directory itself is made only when an answer goes there).
  void beforeSend() override;

  bool accepts(int status, const http::headerFields& header) override;
  void write(std::string_view piece) override;

  // Whether the answer is written in place into what --out names (a pipe, a device, a link), which
  // may be the standard output of this very process.
  bool writesInPlace() const { return out_ && !out_->replaces(); }

  // The exchange has ended: a is its status and head, and its body unless this took it.
  outcome finish(const http::answer& a);

  // The failure that ended the exchange: itself before a status-200 head; after it, what arrived is
  // kept and the failure says where, with the charge, the cause nested.
  failure failed(const std::exception_ptr& cause);

  // The answered outcome could not be shown (standard output or the envelope failed): the answer is
  // kept, and the failure says where, with the charge, the cause nested.
  failure unshown(const std::exception_ptr& cause);

  // After a status-200 head: " (charged N credits; request R)", or " (request R; the call may have
  // been charged)" when the service did not say what it charged. Empty before.
  std::string chargeNote() const;

  // For the one who shows an answered outcome: the answer held for standard output, or the file
  // it is kept in and what reading it found; and the head it came with.
  std::string_view held() const { return body_; }
  const files::privateFile& file() const { return file_; }
  const service::answerShape& shape() const { return *shape_; }
  const http::headerFields& header() const { return header_; }

 private:
  enum class kept { whole, partial };
  void prepare();
  void openFile();
  // Where a piece of the body goes: memory while it fits standard output, else the file.
  void store(std::string_view piece);
  std::string text(service::bodySpan span) const;
  std::string name(const std::string& requestID);
  outcome finished();
  std::string requestID() const;
  // Keeps the answer (or what arrived of it) unless path says where it is kept already: the
  // failure of the line that says so, with the charge, cause nested in it.
  failure keep(const std::string& line, kept what, const std::exception_ptr& cause, std::string path = "");

  std::string outPath_;  // as given
  bool prepared_ = false;
  bool charged_ = false;
  http::headerFields header_;
  std::unique_ptr<outTarget> out_;
  spillPlace spill_;
  std::string body_;  // the body while it is small enough for standard output
  files::privateFile file_;
  rescuePlace rescue_{spill_};
  std::string movedBecause_;  // why the file went to the rescue place while the body arrived
  service::answerReader reader_;
  const service::answerShape* shape_ = nullptr;
  std::string metaRequestID_;
  std::string named_;  // the path the answer got, once it has one
};

}  // namespace ulvano::delivery
