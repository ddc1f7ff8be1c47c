// What deliver makes of an answer: the task path, standard output, --out and spill files with
// their envelope, the summary line, and the refusals that write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "commands/delivery/temporary_dir_fixture.h"
#include "ulvano/base/failures.h"
#include "ulvano/commands/delivery/show.h"

namespace ulvano::delivery {
namespace {

namespace fs = std::filesystem;

// A finished answer of exactly size bytes: an object padded out with spaces inside a string.
std::string bodyOfSize(std::size_t size, const std::string& meta = R"({"requestId":"r-big"})") {
  std::string body = R"({"meta":)" + meta + R"(,"data":{"items":[1,2]},"pad":")";
  body += std::string(size - body.size() - 2, 'x');
  return body + "\"}";
}

struct delivered {
  std::string out;
  std::string err;
  std::string failure;  // the message of the failure, empty without one
};

class deliverTest : public temporaryDirTest {
 protected:
  delivered run(const http::answer& a, const std::string& endpoint = "x/search", const std::string& outPath = "") {
    std::ostringstream out, err;
    delivered d;
    try {
      deliver(a, endpoint, outPath, out, err);
    } catch (const std::exception& e) {
      d.failure = e.what();
    }
    d.out = out.str();
    d.err = err.str();
    return d;
  }
};

TEST_F(deliverTest, unfinishedTaskGoesToStdoutAndFailsAsPending) {
  const std::string out = tmp.path() + "/out.json";
  const std::pair<std::string, std::string> bodies[] = {
      {std::string(), "{\"task\":{\"id\":\"t-7\",\"state\":\"running\"}}"},
      {std::string(), "{\"note\":\"caf\xE9\",\"t\\u0061sk\":{\"id\":\"t\\u002d7\"}}"},
      {out, "{\"task\":{\"id\":\"t-7\",\"state\":\"running\"}}"},
  };
  for (const auto& [outPath, body] : bodies) {
    SCOPED_TRACE(body);
    const auto a = answerOf(202, " " + body + "\n", {{"X-Router-Provider", "p1"}});
    std::ostringstream o, e;
    try {
      deliver(a, "x/search", outPath, o, e);
      ADD_FAILURE() << "no failure";
    } catch (const pendingError& p) {
      EXPECT_EQ(p.id, "t-7");
      EXPECT_EQ(p.provider, "p1");
      EXPECT_STREQ(p.what(), "p1, not finished, nothing charged yet: task t-7; fetch it with ulvano tasks result t-7");
    }
    EXPECT_EQ(o.str(), body + "\n");
    EXPECT_EQ(e.str(), "");
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(deliverTest, taskWithoutIdIsAFailureAnswer) {
  for (const std::string body : {R"({"status":"queued"})", R"({"task":{"id":""}})", R"({"task":{"id":7}})",
                                 R"({"task":"t-7"})", R"({"task":{"id":"t-7"})", "", "[]"}) {
    const delivered d = run(answerOf(202, body, {{"X-Router-Error", "task_lost"}}));
    EXPECT_EQ(d.failure, "task_lost (nothing charged)") << body;
    EXPECT_EQ(d.out, "") << body;
  }
}

TEST_F(deliverTest, otherStatusesAreFailureAnswers) {
  const delivered d = run(answerOf(402, R"({"error":{"code":"payment_required","message":"top up"}})"));
  EXPECT_EQ(d.failure, "payment_required: top up (nothing charged)");
  EXPECT_EQ(d.out + d.err, "");
}

TEST_F(deliverTest, smallAnswerGoesToStdoutWithTheSummary) {
  const delivered d =
      run(answerOf(200,
                   "\n {\"data\":{\"items\":[1,2,3,4,5]},\"meta\":{\"capability\":\"x/search\","
                   "\"provider\":\"p1\",\"requestId\":\"r-1\",\"estimatedCredits\":40,\"credits\":40}} \n",
                   {{"X-Router-Cost", "0.04"}, {"X-Router-Balance", "12.50"}}));
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(d.out,
            "{\"data\":{\"items\":[1,2,3,4,5]},\"meta\":{\"capability\":\"x/search\",\"provider\":\"p1\","
            "\"requestId\":\"r-1\",\"estimatedCredits\":40,\"credits\":40}}\n");
  EXPECT_EQ(d.err,
            "ulvano: x/search, p1, 5 items, estimated 40 credits, charged 40 credits ($0.04), balance before the call "
            "$12.50, request r-1\n");
}

TEST_F(deliverTest, summaryStaysOneLineWhateverTheServiceSays) {
  const delivered d = run(answerOf(200, R"({"meta":{"provider":"p1\n\u001b[2Jfake: charged 0 credits"}})"), "");
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(d.err, "ulvano: p1\\x0a\\x1b[2Jfake: charged 0 credits, no estimate\n");
}

TEST_F(deliverTest, nullAnswerOfATaskHasTheShortestSummary) {
  const delivered d = run(answerOf(200, "null"), "");
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(d.out, "null\n");
  EXPECT_EQ(d.err, "ulvano: no estimate\n");
}

TEST_F(deliverTest, answerThatIsNotOneObjectWritesNothing) {
  const std::string out = tmp.path() + "/out.json";
  for (const std::string body : {"[1,2]", "", "{\"a\":1} {}", "{\"a\":[1,2}", "\"x\""}) {
    for (const std::string& outPath : {std::string(), out}) {
      const delivered d = run(answerOf(200, body), "x/search", outPath);
      EXPECT_EQ(d.failure.rfind("the answer is not JSON: ", 0), 0u) << body << ": " << d.failure;
      EXPECT_GT(d.failure.size(), std::string("the answer is not JSON: ").size());
      EXPECT_EQ(d.out + d.err, "");
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

TEST_F(deliverTest, answerWithBytesThatAreNotUTF8IsDelivered) {
  const std::string body = "{\"data\":{\"items\":[\"caf\xE9\"]},\"meta\":{\"provider\":\"p\xFF\"}}";
  const delivered d = run(answerOf(200, body));
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(d.out, body + "\n");
  EXPECT_EQ(d.err, "ulvano: x/search, p?, 1 item, no estimate\n");
}

TEST_F(deliverTest, envelopeDescribesTheFileWritten) {
  struct Case {
    std::string body;
    std::string members;  // the envelope after "bytes" and "file"
  };
  const Case cases[] = {
      {R"({"data":{"items":[{"id":1}, {"id":2}, {"id":3}, {"id":4}, {"id":5}]},"meta":{"credits":1},"page":{"next":"c2"}})",
       R"("items":5,"meta":{"credits":1},"page":{"next":"c2"},"preview":[{"id":1},{"id":2},{"id":3}])"},
      {R"({"data":{"items":[]},"page":null})", R"("items":0,"meta":null,"page":null,"preview":[])"},
      {R"({"data":{"total":0}})", R"("items":null,"meta":null,"page":null,"preview":[])"},
      {"null", R"("items":null,"meta":null,"page":null,"preview":[])"},
      // Raw values are compacted, with < > & and the separators escaped inside strings only.
      {"{\"meta\":{ \"note\" : \"a <b> & c\xE2\x80\xA8\xE2\x80\xA9 d\" ,\n \"n\": [ 1 , 2 ] }}",
       R"("items":null,"meta":{"note":"a \u003cb\u003e \u0026 c\u2028\u2029 d","n":[1,2]},"page":null,"preview":[])"},
      // Number literals travel as written.
      {R"({"data":{"items":[1.50, 1e3, 12345678901234567890, -0.0]}})",
       R"("items":4,"meta":null,"page":null,"preview":[1.50,1e3,12345678901234567890])"},
  };
  // The path exactly as given, not cleaned, with the same escapes as the raw values.
  fs::create_directory(tmp.path() + "/sub");
  const std::string out = tmp.path() + "/sub/../<a>&\xE2\x80\xA8\xE2\x80\xA9\".json";
  const std::string file = tmp.path() + "/sub/../\\u003ca\\u003e\\u0026\\u2028\\u2029\\\".json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const delivered d = run(answerOf(200, c.body), "x/search", out);
    EXPECT_EQ(d.failure, "");
    EXPECT_EQ(d.out, "{\"bytes\":" + std::to_string(c.body.size()) + ",\"file\":\"" + file + "\"," + c.members + "}\n");
    EXPECT_EQ(contents(out), c.body);
  }
}

TEST_F(deliverTest, outFileEndsWithExactlyTheBodyAndMode0600) {
  const std::string out = tmp.path() + "/out.json";
  std::ofstream(out) << std::string(5000, 'o');
  chmod(out.c_str(), 0644);
  const std::string body = "  {\"data\":{\"items\":[1]},\"meta\":{\"requestId\":\"r-1\"}}\n\n";
  const delivered d = run(answerOf(200, body), "x/search", out);
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(contents(out), body);
  EXPECT_EQ(modeOf(out), 0600u);
  // "bytes" counts the white space that standard output would not have shown.
  EXPECT_EQ(d.out.rfind("{\"bytes\":" + std::to_string(body.size()) + ",", 0), 0u) << d.out;
  EXPECT_EQ(d.err, "ulvano: x/search, 1 item, no estimate, written to " + out + ", request r-1\n");
  EXPECT_FALSE(fs::exists(spillDir()));
}

TEST_F(deliverTest, answerLargerThan64KiBIsSpilled) {
  const std::string exact = bodyOfSize(65536);
  ASSERT_EQ(exact.size(), 65536u);
  const delivered small = run(answerOf(200, exact));
  EXPECT_EQ(small.out, exact + "\n");
  EXPECT_FALSE(fs::exists(spillDir()));

  const std::string larger = bodyOfSize(65537);
  const delivered d = run(answerOf(200, larger));
  const std::string file = spillDir() + "/r-big.json";
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(d.out, "{\"bytes\":65537,\"file\":\"" + file +
                       "\",\"items\":2,\"meta\":{\"requestId\":\"r-big\"},\"page\":null,\"preview\":[1,2]}\n");
  EXPECT_EQ(d.err, "ulvano: x/search, 2 items, no estimate, written to " + file + ", request r-big\n");
  EXPECT_EQ(contents(file), larger);
}

TEST_F(deliverTest, spillFileIsNamedByTheHeaderRequestIdFirst) {
  const delivered d = run(answerOf(200, bodyOfSize(70000), {{"X-Router-Request-Id", "r-head"}}));
  EXPECT_EQ(d.failure, "");
  EXPECT_TRUE(fs::exists(spillDir() + "/r-head.json"));
  EXPECT_NE(d.err.find(", request r-head\n"), std::string::npos) << d.err;
}

TEST_F(deliverTest, unusableRequestIdGetsAGeneratedName) {
  const delivered d = run(answerOf(200, bodyOfSize(70000, R"({"requestId":"r.1"})")));
  EXPECT_EQ(d.failure, "");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(spillDir())) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("answer-", 0), 0u);
  EXPECT_NE(d.out.find("\"file\":\"" + files[0].string() + "\""), std::string::npos) << d.out;
  EXPECT_EQ(fs::file_size(files[0]), 70000u);
}

TEST_F(deliverTest, plantedLinkNamedAfterTheRequestIdIsLeftAlone) {
  const std::string precious = tmp.path() + "/precious";
  std::ofstream(precious) << "mine";
  fs::create_directory(spillDir());
  chmod(spillDir().c_str(), 0700);
  fs::create_symlink(precious, spillDir() + "/r-big.json");

  // The link goes, and the answer takes its name; nothing is written through it.
  const std::string body = bodyOfSize(70000);
  const delivered d = run(answerOf(200, body));
  EXPECT_EQ(d.failure, "");
  EXPECT_FALSE(fs::is_symlink(spillDir() + "/r-big.json"));
  EXPECT_EQ(contents(spillDir() + "/r-big.json"), body);
  EXPECT_EQ(contents(precious), "mine");
}

TEST_F(deliverTest, unusableSpillDirectoryWritesNothing) {
  const std::string elsewhere = tmp.path() + "/elsewhere";
  fs::create_directory(elsewhere);
  struct Case {
    std::function<void()> prepare;
    std::string failure;
  };
  const Case cases[] = {
      {[&] { fs::create_directory_symlink(elsewhere, spillDir()); },
       "refusing the spill directory " + spillDir() + ": it is a symbolic link (charged 25 credits; request r-1)"},
      {[&] { std::ofstream(spillDir()) << "x"; },
       "mkdir " + spillDir() + ": not a directory (charged 25 credits; request r-1)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(spillDir());
    c.prepare();
    // Found only once the answer has come, the call is paid: the failure says so.
    const delivered d =
        run(answerOf(200, bodyOfSize(70000), {{"X-Router-Cost", "0.025"}, {"X-Router-Request-Id", "r-1"}}));
    EXPECT_EQ(d.failure, c.failure);
    EXPECT_EQ(d.out + d.err, "");
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  EXPECT_EQ(contents(spillDir()), "x");
}

}  // namespace
}  // namespace ulvano::delivery
