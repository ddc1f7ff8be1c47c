// Reading a failure answer of the service into an apiError.
#pragma once

#include "ulvano/client/answer.h"
#include "ulvano/client/failures.h"

namespace ulvano::client {

// Never fails: what cannot be read is left out of the apiError.
apiError failureOf(const answer& a);

}  // namespace ulvano::client
