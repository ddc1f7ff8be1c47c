#include "ulvano/data/data_command.h"

#include <stdexcept>

namespace ulvano::data {

void dataCommand(const client::cancellation&, const client::client&, const cli::arguments&,
                 std::ostream&, std::ostream&) {
  throw std::runtime_error("data is not built yet");
}

}  // namespace ulvano::data
