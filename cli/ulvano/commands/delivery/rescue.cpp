// The places a paid answer is kept when its own place failed, tried in order.
#include "ulvano/commands/delivery/rescue.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "ulvano/base/files/paths.h"

namespace ulvano::delivery {

namespace {

std::uint32_t randomNumber() {
  static std::mt19937 random(std::random_device{}());
  return static_cast<std::uint32_t>(random());
}

}  // namespace

std::string madeUpStem() { return "answer-" + std::to_string(randomNumber()); }

std::string linkUnder(files::privateFile& file, const files::directory& dir, const std::string& stem,
                      const std::string& suffix) {
  constexpr int tries = 20;
  for (int i = 0; i < tries; ++i) {
    const std::string name = (i == 0 ? stem : madeUpStem()) + suffix;
    if (file.link(dir, name)) return dir.pathOf(name);
  }
  return "";
}

const files::directory* rescuePlace::place(int rank) {
  if (rank == 0) {
    if (!tried_[0] && !spill_.isOpen()) {
      tried_[0] = true;
      try {
        spill_.open();
      } catch (const std::exception&) {
        return nullptr;
      }
    }
    return spill_.isOpen() ? &spill_.open() : nullptr;
  }
  files::directory* dirs[3] = {nullptr, &state_, &made_};
  if (!tried_[rank] && !dirs[rank]->isOpen()) {
    tried_[rank] = true;
    try {
      if (rank == 1) {
        const std::string state = files::stateDirectory();
        if (state.empty()) return nullptr;
        state_ = files::privateDirectory(files::makeDirectories(state + "/ulvano"), "rescued", "the rescue directory");
      } else {
        temporary_ = files::openDirectory(files::temporaryDirectory(), "open", files::temporaryDirectory());
        files::refuseUnsticky(temporary_, "the temporary directory");
        made_ = files::privateDirectory(temporary_, "ulvano-rescued-" + std::to_string(randomNumber()),
                                        "the rescue directory");
      }
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return dirs[rank]->isOpen() ? dirs[rank] : nullptr;
}

template <class Attempt>
const files::directory* rescuePlace::firstTaking(Attempt attempt) {
  for (int rank = 0; rank < 3; ++rank) {
    const files::directory* dir = place(rank);
    if (dir == nullptr) continue;
    try {
      if (attempt(*dir)) return dir;
    } catch (const std::exception&) {
    }
    if (rank == 2) {
      // A directory made for this alone is not left behind empty.
      ::unlinkat(temporary_.fd(), files::nameOf(made_.path()).c_str(), AT_REMOVEDIR);
      made_ = {};
    }
  }
  return nullptr;
}

std::string rescuePlace::keep(files::privateFile& file, std::string_view body, const std::string& stem,
                              const std::string& suffix) {
  std::string path;
  firstTaking([&](const files::directory& dir) {
    if (file.isOpen()) {
      // A link costs nothing, but only reaches the same file system.
      try {
        path = linkUnder(file, dir, stem, suffix);
        return !path.empty();
      } catch (const std::exception&) {
      }
    }
    files::privateFile copy;
    copy.create(dir, dir.path());
    if (file.isOpen())
      file.copyTo(copy);
    else
      copy.write(body);
    path = linkUnder(copy, dir, stem, suffix);
    return !path.empty();
  });
  return path;
}

bool rescuePlace::move(files::privateFile& file, std::string& body) {
  files::privateFile moved;
  const bool done = firstTaking([&](const files::directory& dir) {
    moved.create(dir, dir.path());
    if (file.isOpen()) file.copyTo(moved);
    moved.write(body);
    return true;
  });
  if (!done) return false;
  file = std::move(moved);
  body.clear();
  body.shrink_to_fit();
  return true;
}

}  // namespace ulvano::delivery
