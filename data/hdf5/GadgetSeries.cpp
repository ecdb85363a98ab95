// Series discovery: one listing of the folder at start-up; later snapshots are found by
// the file names the series makes, with one existence check each.
#include "data/hdf5/GadgetSeries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// What a file name says: <name>_<number>[.<piece>]<extension>.
struct ParsedName {
  std::string name, extension;
  int number = 0;
  int digits = 0;
  int piece = -1;  // -1: a whole snapshot
};

bool endsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Strips a run of trailing digits from text; their value, or -1 when there are none or
// too many to be a snapshot number.
int takeNumber(std::string* text, int* digits) {
  std::size_t at = text->size();
  while (at > 0 && (*text)[at - 1] >= '0' && (*text)[at - 1] <= '9') --at;
  const std::size_t n = text->size() - at;
  if (n == 0 || n > 9) return -1;
  const int value = std::stoi(text->substr(at));
  *digits = static_cast<int>(n);
  text->resize(at);
  return value;
}

bool parseName(const std::string& file, ParsedName* parsed) {
  std::string rest = file;
  if (endsWith(rest, ".hdf5")) {
    parsed->extension = ".hdf5";
  } else if (endsWith(rest, ".h5")) {
    parsed->extension = ".h5";
  } else {
    return false;
  }
  rest.resize(rest.size() - parsed->extension.size());
  int digits = 0;
  const int last = takeNumber(&rest, &digits);
  if (last < 0) return false;
  if (!rest.empty() && rest.back() == '.') {  // a piece: <name>_<number>.<piece>
    rest.pop_back();
    parsed->piece = last;
    parsed->number = takeNumber(&rest, &parsed->digits);
    if (parsed->number < 0) return false;
  } else {
    parsed->number = last;
    parsed->digits = digits;
  }
  if (rest.size() < 2 || rest.back() != '_') return false;
  rest.pop_back();
  parsed->name = rest;
  return true;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of a path; empty for a bare name, whose series' paths then stay bare
// as the user gave them.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string withoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool isFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string numbered(const GadgetSeries& s, int number, const char* piece) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*d", s.digits, number);
  return (s.folder.empty() ? "" : s.folder + "/") + s.name + "_" + digits + piece + s.extension;
}

// Snapshots of one name and extension: their numbers, and the width they are written in.
struct Candidate {
  std::set<int> numbers;
  int digits = 0;
};
using Key = std::pair<std::string, std::string>;  // name, extension

}  // namespace

bool isGadgetFileName(const std::string& path) {
  ParsedName parsed;
  return parseName(baseName(path), &parsed);
}

bool findGadgetSeries(const std::string& folderOrFile, GadgetSeries* series, std::string* error) {
  struct stat info;
  if (stat(folderOrFile.c_str(), &info) != 0) {
    *error = folderOrFile + ": no such file or folder";
    return false;
  }
  const bool folderGiven = S_ISDIR(info.st_mode);
  ParsedName given;
  if (!folderGiven && !parseName(baseName(folderOrFile), &given)) {
    *error = folderOrFile + ": not named as a snapshot (<name>_<NNN>.hdf5 or .h5)";
    return false;
  }
  const std::string folder =
      folderGiven ? withoutTrailingSlash(folderOrFile) : parentOf(folderOrFile);

  std::map<Key, Candidate> candidates;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    *error = folder + ": cannot be listed";
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    ParsedName parsed;
    if (!parseName(entry->d_name, &parsed) || parsed.piece > 0) continue;
    if (!folderGiven && (parsed.name != given.name || parsed.extension != given.extension))
      continue;
    if (!isFile((folder.empty() ? "" : folder + "/") + entry->d_name)) continue;
    Candidate& c = candidates[{parsed.name, parsed.extension}];
    // The lowest number's width is that of every name of the series (a wider number
    // only outgrows it).
    if (c.numbers.empty() || parsed.number < *c.numbers.begin()) c.digits = parsed.digits;
    c.numbers.insert(parsed.number);
  }
  closedir(dir);
  if (candidates.empty()) {
    *error = folderOrFile + ": no snapshot files (<name>_<NNN>.hdf5 or .h5) in " +
             (folderGiven ? "this folder" : "its folder");
    return false;
  }

  // Simulation codes write group catalogues (fof_subhalo_tab_NNN.hdf5) beside the
  // snapshots; the snapshots' name starts with "snap" in every code that writes both.
  auto chosen = candidates.begin();
  for (auto it = candidates.begin(); it != candidates.end(); ++it) {
    const bool snap = it->first.first.rfind("snap", 0) == 0;
    const bool chosenSnap = chosen->first.first.rfind("snap", 0) == 0;
    if (snap != chosenSnap ? snap : it->second.numbers.size() > chosen->second.numbers.size())
      chosen = it;
  }
  series->folder = folder;
  series->name = chosen->first.first;
  series->extension = chosen->first.second;
  series->digits = chosen->second.digits;
  const std::set<int>& numbers = chosen->second.numbers;
  series->firstNumber = *numbers.begin();
  series->count = 0;
  while (numbers.count(series->firstNumber + series->count) > 0) ++series->count;
  return true;
}

std::string gadgetSnapshotPath(const GadgetSeries& series, int iteration) {
  const int number = series.firstNumber + iteration - 1;
  const std::string whole = numbered(series, number, "");
  if (isFile(whole)) return whole;
  const std::string firstPiece = numbered(series, number, ".0");
  return isFile(firstPiece) ? firstPiece : whole;
}

bool gadgetSnapshotExists(const GadgetSeries& series, int iteration) {
  return isFile(gadgetSnapshotPath(series, iteration));
}
