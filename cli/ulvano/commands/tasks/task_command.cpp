// tasks result ID: one free GET for the result of a call that became a task, delivered like the
// answer of the call itself, except that no endpoint name is known.
#include "ulvano/base/failures.h"
#include "ulvano/commands/delivery/show.h"
#include "ulvano/commands/handlers.h"

namespace ulvano::tasks {

taskOptions taskOptions::of(const commands::arguments& args) {
  if (args.words.size() != 3 || args.words[1] != "result") throw usageError("tasks takes result ID");
  taskOptions o;
  o.id = args.words[2];
  return o;
}

void taskCommand(const http::cancellation& cancel, const service::client& c, const taskOptions& o, std::ostream& out,
                 std::ostream& err) {
  http::queryParameters query;
  if (o.wait) query["wait"] = {*o.wait};

  delivery::answerDelivery sink(o.out.value_or(""));
  delivery::sendAndShow(
      sink, [&] { return c.taskResult(cancel, o.id, query, &sink); }, "", out, err);
}

}  // namespace ulvano::tasks
