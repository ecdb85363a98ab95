// One temporary folder for a test, a fuzz run or a benchmark: made fresh as
// <base>/astrolume-<tag>-XXXXXX and removed, with everything in it, when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag, const std::string& base = "/tmp") {
    std::string pattern = base + "/astrolume-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool made() const { return !path_.empty(); }  // false when mkdtemp failed
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file of the folder byte for byte, making its folders; returns its path.
  std::string write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path target = file(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
    return target.string();
  }

 private:
  std::string path_;
};
