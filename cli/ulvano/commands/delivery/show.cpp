// A single call's outcome on standard output and standard error.
#include "ulvano/commands/delivery/show.h"

#include <variant>

#include "ulvano/base/failures.h"
#include "ulvano/base/text/line.h"
#include "ulvano/base/text/output.h"
#include "ulvano/commands/delivery/envelope.h"
#include "ulvano/commands/delivery/summary.h"

namespace ulvano::delivery {

void show(answerDelivery& delivery, const http::answer& a, const std::string& endpoint, std::ostream& out,
          std::ostream& err) {
  // What went to standard output before stays ahead of the answer, should that be where it goes.
  if (delivery.writesInPlace()) out.flush();
  const outcome o = delivery.finish(a);
  if (const auto* t = std::get_if<task>(&o)) {
    text::writeBody(out, t->body);
    throw pendingError(t->id, t->provider);
  }
  if (const auto* f = std::get_if<failure>(&o)) std::rethrow_exception(f->error);
  const answered& kept = std::get<answered>(o);
  try {
    if (kept.file.empty())
      text::writeBody(out, delivery.held());
    else
      writeEnvelope(out, delivery.file(), kept.file, delivery.shape());
  } catch (const std::exception&) {
    std::rethrow_exception(delivery.unshown(std::current_exception()).error);
  }
  // The answer is delivered by now; a summary that cannot be written is no failure.
  try {
    err << text::oneLine(callSummary(delivery.header(), kept.meta, endpoint, kept.items, kept.file, kept.requestID))
        << "\n"
        << std::flush;
  } catch (...) {
  }
}

void deliver(const http::answer& a, const std::string& endpoint, const std::string& outPath, std::ostream& out,
             std::ostream& err) {
  answerDelivery delivery(outPath);
  show(delivery, a, endpoint, out, err);
}

}  // namespace ulvano::delivery
