// The generated answers the benchmarks share, each made once: about 64 MiB each, one shaped like
// the service's, one with a byte that is not UTF-8, and one dense with one-digit items.
#pragma once

#include <simdjson.h>

#include <string>

#include "ulvano/http/answer.h"

namespace ulvano::bench {

inline constexpr int itemCount = 200000;

// An answer shaped like the service's: items of mixed values, with escapes and non-ASCII text,
// held in a buffer reserved the way the transport reserves it.
inline const std::string& bigAnswer() {
  static const std::string body = [] {
    std::string b;
    b.reserve(ulvano::http::bodyCap + simdjson::SIMDJSON_PADDING);
    b += R"({"data":{"items":[)";
    for (int i = 0; i < itemCount; ++i) {
      const std::string n = std::to_string(i);
      if (i) b += ',';
      b += R"({"id":"item-)" + n + R"(","title":"Item )" + n +
           R"( \u2014 caf\u00e9 \"quoted\"","url":"https://example.test/i/)" + n + R"(?a=1&b=2","score":)" + n +
           R"(.25,"big":123456789012345678901234567890,)"
           R"("tags":["alpha","beta","gamma"],"flag":true,"note":null,"author":{"name":"Zoë","followers":12345},)"
           R"("text":"Lorem ipsum dolor\nsit amet — ünïcödé.","media":[]})";
    }
    b += R"(]},"meta":{"capability":"x/search","provider":"p1","requestId":"r-bench","estimatedCredits":40,)"
         R"("credits":40},"page":{"next":"c2","size":200000}})";
    return b;
  }();
  return body;
}

// The same answer with one byte in a string that is not UTF-8, which deliver passes through and
// must read no slower.
inline const std::string& bigAnswerNotUTF8() {
  static const std::string body = [] {
    std::string b = bigAnswer();
    b[b.find("Lorem")] = '\xFF';
    return b;
  }();
  return body;
}

// An answer filling the body cap with items of one digit each, about 33 million of them.
inline constexpr std::size_t denseItemCount = (ulvano::http::bodyCap - 64) / 2;

inline const std::string& denseAnswer() {
  static const std::string body = [] {
    std::string b;
    b += R"({"data":{"items":[1)";
    for (std::size_t i = 1; i < denseItemCount; ++i) b += ",1";
    b += "]}}";
    return b;
  }();
  return body;
}

}  // namespace ulvano::bench
