// Screenshots: the file name from the local time, the first name not taken, and the
// write through the one PNG writer.
#include "app/Screenshot.h"

#include "app/ViewerState.h"
#include "render/Picture.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

constexpr int kMaxAttempts = 1000;  // names of one second

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string screenshotName(const std::tm& localTime, int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &localTime);
  std::string name = std::string("astrolume-") + stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".png";
}

void takeScreenshot() {
  const Picture picture =
      readFramebuffer(static_cast<int>(windowWidth), static_cast<int>(windowHeight));
  const std::time_t now = std::time(nullptr);
  std::tm localTime{};
  localtime_r(&now, &localTime);
  std::string error = "every name of this second is taken";
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string name = screenshotName(localTime, attempt);
    if (exists(name)) continue;
    if (writePng(name, picture, false, &error)) {
      std::printf("Screenshot: %s\n", name.c_str());
      std::fflush(stdout);
      return;
    }
    // The writer never overwrites: a name taken since the check means try the next.
    if (!exists(name)) break;
  }
  std::printf("Screenshot not written: %s\n", error.c_str());
  std::fflush(stdout);
}
