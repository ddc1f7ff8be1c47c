// The line of progress of a batch.
#include "ulvano/commands/batch/progress.h"

#include <cstdio>
#include <vector>

#include "ulvano/base/text/wording.h"

namespace ulvano::batch {

namespace {

using text::withCommas;

constexpr std::size_t progressWidth = 80;

std::string durationText(long seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

}  // namespace

std::string progressText(const progressFigures& f) {
  std::string text = "ulvano: " + f.name + " " + withCommas(f.answered) + "/" + withCommas(f.calls) + " answered, " +
                     withCommas(f.failed) + " failed";
  std::vector<std::string> more;
  if (f.pages) more.push_back(withCommas(*f.pages) + (*f.pages == 1 ? " page" : " pages"));
  std::string credits = withCommas(f.credits);
  if (f.budget) credits += "/" + withCommas(*f.budget);
  more.push_back(credits + " credits");
  more.push_back(withCommas(f.items) + " items");
  if (f.seconds >= 1 && f.answeredNow > 0) {
    const double rate = f.answeredNow / f.seconds;
    char perSecond[32];
    std::snprintf(perSecond, sizeof perSecond, "%.1f", rate);
    more.push_back(std::string(perSecond) + " calls/s");
    const std::size_t left = f.calls - f.answered - f.failed;
    more.push_back(durationText(static_cast<long>(static_cast<double>(left) / rate)) + " left");
  }
  for (const std::string& part : more) {
    if (text.size() + 2 + part.size() > progressWidth) break;
    text += ", " + part;
  }
  return text;
}

}  // namespace ulvano::batch
