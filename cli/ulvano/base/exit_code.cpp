// The exit status of a failure. A kind counts wherever it stands in the chain of wrapped causes,
// so a cancellation or a usage failure keeps its status when something wraps it.
#include "ulvano/base/exit_code.h"

#include "ulvano/base/failures.h"

namespace ulvano {

namespace {

// The failure itself or the first cause it wraps, from the outside in, that is of kind T.
template <typename T>
const T* find(const std::exception& failure) {
  if (const auto* found = dynamic_cast<const T*>(&failure)) return found;
  const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
  if (nested == nullptr || nested->nested_ptr() == nullptr) return nullptr;
  try {
    nested->rethrow_nested();
  } catch (const std::exception& cause) {
    // The cause lives as long as the failure that wraps it holds it.
    return find<T>(cause);
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

int exitCode(const std::exception& failure) {
  if (const auto* recorded = find<recordedError>(failure)) return recorded->status;
  if (find<usageError>(failure)) return exitStatus::usage;
  if (find<credentialError>(failure)) return exitStatus::noKey;
  if (find<pendingError>(failure)) return exitStatus::notFinished;
  if (const apiError* api = find<apiError>(failure)) return api->exit;
  return exitStatus::failure;
}

}  // namespace ulvano
