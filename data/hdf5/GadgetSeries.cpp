// Series discovery: one listing of the folder (and of each snapshot's own folder) at
// start-up; later snapshots are found by the file names the series makes.
#include "data/hdf5/GadgetSeries.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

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

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string inFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// GADGET-4 and AREPO put the pieces of snapshot NNN into a folder of its own by this name.
constexpr const char* kSnapshotFolder = "snapdir";

std::string numberText(int digits, int number) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*d", digits, number);
  return text;
}

// The number of a snapshot's own folder, snapdir_<NNN>; -1 for any other name.
int snapshotFolderNumber(const std::string& name) {
  std::string rest = name;
  int digits = 0;
  const int number = takeNumber(&rest, &digits);
  return number >= 0 && rest == std::string(kSnapshotFolder) + "_" ? number : -1;
}

std::string numbered(const GadgetSeries& s, const std::string& folder, int number,
                     const char* piece) {
  return inFolder(folder, s.name + "_" + numberText(s.digits, number) + piece + s.extension);
}

// Snapshots of one name and extension: their numbers, and the width they are written in.
struct Candidate {
  std::set<int> numbers;
  int digits = 0;
  bool lowestInFolder = false;  // the lowest number's files lie in its snapdir_<NNN>
};
using Key = std::pair<std::string, std::string>;  // name, extension
using Candidates = std::map<Key, Candidate>;

// Adds the snapshots of one folder's listing (whole files and first pieces) to candidates.
// ownNumber >= 0: the folder is that snapshot's own, and only its files count. `only`,
// when given, is the one name and extension wanted. Snapshot folders met in the listing
// go to *ownFolders. False when the folder cannot be listed.
bool listSnapshots(const std::string& folder, int ownNumber, const ParsedName* only,
                   Candidates* candidates, std::vector<std::string>* ownFolders) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    const std::string path = inFolder(folder, entry->d_name);
    if (ownFolders != nullptr && snapshotFolderNumber(entry->d_name) >= 0) {
      if (isFolder(path)) ownFolders->push_back(path);
      continue;
    }
    ParsedName parsed;
    if (!parseName(entry->d_name, &parsed) || parsed.piece > 0) continue;
    if (ownNumber >= 0 && parsed.number != ownNumber) continue;
    if (only != nullptr && (parsed.name != only->name || parsed.extension != only->extension))
      continue;
    if (!isFile(path)) continue;
    Candidate& c = candidates->operator[]({parsed.name, parsed.extension});
    // The lowest number's width is that of every name of the series (a wider number
    // only outgrows it).
    if (c.numbers.empty() || parsed.number < *c.numbers.begin()) {
      c.digits = parsed.digits;
      c.lowestInFolder = ownNumber >= 0;
    }
    c.numbers.insert(parsed.number);
  }
  closedir(dir);
  return true;
}

// Simulation codes write group catalogues (fof_subhalo_tab_NNN.hdf5) beside the
// snapshots; the snapshots' name starts with "snap" in every code that writes both.
Candidates::const_iterator chooseSeries(const Candidates& candidates) {
  auto chosen = candidates.begin();
  for (auto it = candidates.begin(); it != candidates.end(); ++it) {
    const bool snap = it->first.first.rfind("snap", 0) == 0;
    const bool chosenSnap = chosen->first.first.rfind("snap", 0) == 0;
    if (snap != chosenSnap ? snap : it->second.numbers.size() > chosen->second.numbers.size())
      chosen = it;
  }
  return chosen;
}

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
  bool nameGiven = !folderGiven;
  if (!folderGiven && !parseName(baseName(folderOrFile), &given)) {
    *error = folderOrFile + ": not named as a snapshot (<name>_<NNN>.hdf5 or .h5)";
    return false;
  }
  std::string folder = folderGiven ? withoutTrailingSlash(folderOrFile) : parentOf(folderOrFile);

  // A snapshot's own folder, or one of its files: the series of the run folder around it.
  const int ownNumber = snapshotFolderNumber(baseName(folder));
  if (ownNumber >= 0 && !folderGiven && given.number == ownNumber) {
    folder = parentOf(folder);
  } else if (ownNumber >= 0 && folderGiven) {
    Candidates own;
    if (listSnapshots(folder, ownNumber, nullptr, &own, nullptr) && !own.empty()) {
      const auto chosen = chooseSeries(own);
      given.name = chosen->first.first;
      given.extension = chosen->first.second;
      nameGiven = true;
      folder = parentOf(folder);
    }
  }

  Candidates candidates;
  std::vector<std::string> ownFolders;
  if (!listSnapshots(folder, -1, nameGiven ? &given : nullptr, &candidates, &ownFolders)) {
    *error = folder + ": cannot be listed";
    return false;
  }
  for (const std::string& own : ownFolders)
    listSnapshots(own, snapshotFolderNumber(baseName(own)), nameGiven ? &given : nullptr,
                  &candidates, nullptr);
  if (candidates.empty()) {
    *error = folderOrFile + ": no snapshot files (<name>_<NNN>.hdf5 or .h5) in " +
             (folderGiven ? "this folder" : "its folder");
    return false;
  }

  const auto chosen = chooseSeries(candidates);
  series->folder = folder;
  series->name = chosen->first.first;
  series->extension = chosen->first.second;
  series->digits = chosen->second.digits;
  series->snapshotFolders = chosen->second.lowestInFolder;
  const std::set<int>& numbers = chosen->second.numbers;
  series->firstNumber = *numbers.begin();
  series->count = 0;
  while (numbers.count(series->firstNumber + series->count) > 0) ++series->count;
  return true;
}

std::string gadgetSnapshotPath(const GadgetSeries& series, int iteration) {
  const int number = series.firstNumber + iteration - 1;
  const std::string own = inFolder(
      series.folder, std::string(kSnapshotFolder) + "_" + numberText(series.digits, number));
  const std::string beside[2] = {numbered(series, series.folder, number, ""),
                                 numbered(series, series.folder, number, ".0")};
  const std::string inOwn[2] = {numbered(series, own, number, ""),
                                numbered(series, own, number, ".0")};
  // A run may change its layout between snapshots (a restart with another number of
  // files): the series' own layout is looked at first.
  const std::string* first = series.snapshotFolders ? inOwn : beside;
  const std::string* second = series.snapshotFolders ? beside : inOwn;
  for (const std::string* places : {first, second})
    for (int k = 0; k < 2; ++k)
      if (isFile(places[k])) return places[k];
  return series.snapshotFolders ? inOwn[1] : beside[0];
}

bool gadgetSnapshotExists(const GadgetSeries& series, int iteration) {
  return isFile(gadgetSnapshotPath(series, iteration));
}
