// The line of progress: the calls answered and failed always, then what fits in 80 columns, in
// order, the rate and the time left only from this run's answers and after its first second.
#include "ulvano/commands/batch/progress.h"

#include <gtest/gtest.h>

namespace ulvano::batch {
namespace {

TEST(progressText, tellsWhatFitsInEightyColumns) {
  struct Case {
    progressFigures figures;
    std::string text;
  };
  const Case cases[] = {
      {{.calls = 2}, "ulvano: batch 0/2 answered, 0 failed, 0 credits, 0 items"},
      // Earlier runs answered three: the rate is of the two this run answered in its two seconds;
      // the line takes all 80 columns.
      {{.calls = 10, .answered = 5, .seconds = 2, .answeredNow = 2},
       "ulvano: batch 5/10 answered, 0 failed, 0 credits, 0 items, 1.0 calls/s, 5 s left"},
      {{.calls = 9, .answered = 3, .seconds = 0.5, .answeredNow = 3},
       "ulvano: batch 3/9 answered, 0 failed, 0 credits, 0 items"},
      // The time left would pass the 80th column.
      {{.calls = 100, .answered = 40, .credits = 1000, .items = 800, .seconds = 20, .answeredNow = 40},
       "ulvano: batch 40/100 answered, 0 failed, 1,000 credits, 800 items, 2.0 calls/s"},
      // Once a part does not fit, none after it is shown.
      {{.calls = 1234567,
        .answered = 1000,
        .failed = 12,
        .credits = 25000,
        .budget = 100000,
        .items = 1234,
        .seconds = 10,
        .answeredNow = 1000},
       "ulvano: batch 1,000/1,234,567 answered, 12 failed, 25,000/100,000 credits"},
      // A command of pages counts them first.
      {{.calls = 1, .credits = 33, .items = 10, .name = "collect", .pages = 1},
       "ulvano: collect 0/1 answered, 0 failed, 1 page, 33 credits, 10 items"},
      {{.calls = 3, .answered = 1, .items = 2000, .pages = 1200},
       "ulvano: batch 1/3 answered, 0 failed, 1,200 pages, 0 credits, 2,000 items"},
  };
  for (const Case& c : cases) {
    const std::string text = progressText(c.figures);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), 80u) << text;
  }
}

}  // namespace
}  // namespace ulvano::batch
