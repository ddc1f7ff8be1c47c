// Pieces of a body received whole, fed to a sink as a streaming transport would.
#include "ulvano/http/body_sink.h"

#include <algorithm>

namespace ulvano::http {

void handOver(bodySink* sink, answer& a) {
  if (sink == nullptr || !sink->accepts(a.status, a.header)) return;
  writeInPieces(*sink, a.body);
  a.body.clear();
  a.body.shrink_to_fit();
}

void writeInPieces(bodySink& sink, std::string_view body) {
  // Small pieces, so that the sink's own boundaries are crossed as they are on a network.
  constexpr std::size_t piece = 16384;
  for (std::size_t at = 0; at < body.size(); at += piece)
    sink.write(body.substr(at, std::min(piece, body.size() - at)));
}

}  // namespace ulvano::http
