#include "ulvano/data/task_command.h"

#include <stdexcept>

namespace ulvano::data {

void taskCommand(const client::cancellation&, const client::client&, const cli::arguments&,
                 std::ostream&, std::ostream&) {
  throw std::runtime_error("tasks is not built yet");
}

}  // namespace ulvano::data
