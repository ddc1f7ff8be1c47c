// tasks result ID: one free GET for the result of a call that became a task, delivered like the
// answer of the call itself, except that no endpoint name is known.
#include "ulvano/base/failures.h"
#include "ulvano/commands/delivery/show.h"
#include "ulvano/commands/handlers.h"

namespace ulvano::tasks {

void taskCommand(const http::cancellation& cancel, const service::client& c, const commands::arguments& args,
                 std::ostream& out, std::ostream& err) {
  if (args.words.size() != 3 || args.words[1] != "result") throw usageError("tasks takes result ID");
  std::string outPath = args.option("out").value;
  const http::queryParameters query = commands::genericQuery(args, {"wait"});

  delivery::answerDelivery sink(outPath);
  delivery::sendAndShow(
      sink, [&] { return c.taskResult(cancel, args.words[2], query, &sink); }, "", out, err);
}

}  // namespace ulvano::tasks
