// Checks on the run folder given on the command line, and the search for the data
// folder of shaders and font next to the executable.
#include "app/Folders.h"

#include "data/RunFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string parentOf(const std::string& folder) {
  const std::size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

std::string withoutTrailingSlash(const std::string& folder) {
  std::size_t end = folder.size();
  while (end > 1 && folder[end - 1] == '/') --end;
  return folder.substr(0, end);
}

std::string runFolderProblem(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return folder + ": no such folder";
    return folder + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return folder + ": not a folder";
  const std::string first = withoutTrailingSlash(folder) + "/initial_conditions.csv";
  if (stat(first.c_str(), &info) != 0) {
    // Only a name that is not there at all is missing; a link to nowhere, a loop of links,
    // a folder that may not be searched or a path too long get the system's reason.
    const int why = errno;
    struct stat link;
    if (why == ENOENT && lstat(first.c_str(), &link) != 0)
      return folder + ": no initial_conditions.csv in this folder";
    return first + ": cannot be read (" + std::strerror(why) + ")";
  }
  if (S_ISDIR(info.st_mode)) return first + ": a folder, not a snapshot file";
  if (!S_ISREG(info.st_mode)) return first + ": not a regular file";
  const int fd = openDataFile(first.c_str());
  if (fd < 0) return first + ": cannot be read (" + std::strerror(errno) + ")";
  close(fd);
  return "";
}

std::string executableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  return parentOf(path);
}

std::string findAssetFolder(const std::string& exeFolder) {
  const std::string installed = parentOf(exeFolder) + "/share/astrolume";
  if (isFolder(installed + "/shaders")) return installed;
  const std::string buildTree = exeFolder + "/share/astrolume";
  if (isFolder(buildTree + "/shaders")) return buildTree;
  return installed;
}
