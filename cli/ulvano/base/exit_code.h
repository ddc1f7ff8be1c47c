// The exit status of a failure, chosen by its kind (looking through wrapped causes): the one place
// where a failure becomes a number, for the process's end and for the records of a batch.
#pragma once

#include <exception>

namespace ulvano {

// The statuses by name, as the help text lists them.
namespace exitStatus {
inline constexpr int ok = 0;
inline constexpr int failure = 1;  // any other failure
inline constexpr int usage = 2;
inline constexpr int noKey = 3;  // no key, or a key refused
inline constexpr int noEndpoint = 4;
inline constexpr int refused = 5;  // a parameter, the provider
inline constexpr int spendLimit = 12;
inline constexpr int noCredits = 13;
inline constexpr int overMaxPrice = 14;
inline constexpr int providerFailed = 20;         // and nothing was charged
inline constexpr int providerFailedCharged = 21;  // and it was charged
inline constexpr int notFinished = 22;
inline constexpr int tooManyRequests = 23;
inline constexpr int notFound = 30;
}  // namespace exitStatus

int exitCode(const std::exception& failure);

}  // namespace ulvano
