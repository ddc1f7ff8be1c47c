// The base URL check: what newClient accepts, and that every request URL made from an accepted
// base parses too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/check.h"
#include "support/fake_transport.h"
#include "ulvano/base/failures.h"
#include "ulvano/service/client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ulvano;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto http = std::make_shared<test::fakeTransport>();
  service::client c;
  try {
    c = service::newClient(text, "k", http);
  } catch (const usageError&) {
    return 0;
  }
  // Only printable ASCII can make up a URL: a blank, a control byte, a NUL or a byte beyond
  // ASCII that passes has slipped through a check.
  for (char ch : text) fuzz::require(ch > ' ' && ch < 0x7F, "an accepted base URL holds a byte no URL may hold", text);
  fuzz::require(!c.base.empty() && c.base.back() != '/', "the kept base ends in a slash", c.base);

  // The request URL is checked again before sending; an accepted base must pass that check.
  http::cancellation cancel;
  service::endpointCall call;
  call.endpoint = "x/search";
  call.query = {{"q", {"cats"}}};
  c.data(cancel, call, nullptr);
  fuzz::require(http->requests.size() == 1 && http->requests[0].url == c.base + "/data/v1/x/search?q=cats",
                "the request URL is not the base and the path", c.base);
  return 0;
}
