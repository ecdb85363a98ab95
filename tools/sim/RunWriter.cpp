// Formatting of run files and the write-then-rename of the run folder.
#include "tools/sim/RunWriter.h"

#include "tools/sim/GadgetFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Formats snapshots and energies as text and gets the files into the run folder. A normal run goes
// open, writes, commit: files gather in a temporary sibling folder that commit renames into place.
// A live run starts with openLive, and placeFile renames each file into place by itself.
// temporary_, written_ and part_ record what is unfinished, and discard, also called by the
// destructor, removes just that.
constexpr int kEnergyDigits = 9;             // significant digits of energy values
constexpr const char* kPartSuffix = ".tmp";  // a live run's file while it is written

// The cast selects the float overload of to_chars, whose shortest form of 1/3 is 0.33333334; the
// double would need about twice the digits.
void appendFloat(std::string& out, double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
  out.append(buffer, result.ptr);
}

void appendEnergy(std::string& out, double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, kEnergyDigits);
  out.append(buffer, result.ptr);
}

std::string systemError() { return std::strerror(errno); }

// Whether a file name is one the run folder holds, or one a live run left half
// written when it was killed.
bool isRunFileName(const char* name) {
  std::string file = name;
  // Taking the suffix off first lets "iteration_3.csv.tmp" be judged as "iteration_3.csv".
  const std::size_t suffix = std::strlen(kPartSuffix);
  if (file.size() > suffix && file.compare(file.size() - suffix, suffix, kPartSuffix) == 0)
    file.resize(file.size() - suffix);
  if (file == "initial_conditions.csv" || file == "energy_diagnostics.csv") return true;
  // snapshot_<NNN>.hdf5 of --format hdf5
  if (file.size() >= 17 && file.rfind("snapshot_", 0) == 0 &&
      file.compare(file.size() - 5, 5, ".hdf5") == 0 &&
      file.find_first_not_of("0123456789", 9) == file.size() - 5)
    return true;
  if (file.rfind("iteration_", 0) != 0) return false;
  // 10 is the length of "iteration_". At least one digit must follow, then exactly ".csv":
  // "iteration_12.csv" passes, "iteration_.csv" and "iteration_1.csv.bak" do not.
  std::size_t at = 10;
  if (at == file.size() || file[at] < '0' || file[at] > '9') return false;
  while (at < file.size() && file[at] >= '0' && file[at] <= '9') ++at;
  return file.compare(at, std::string::npos, ".csv") == 0;
}

// Lists a folder that holds only run files; false when it holds anything else.
bool listRunFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool onlyRunFiles = true;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    const std::string path = folder + "/" + entry->d_name;
    // lstat does not follow links, so a symbolic link or a subfolder with a run file's name still
    // counts as foreign.
    if (!isRunFileName(entry->d_name) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      onlyRunFiles = false;
      break;
    }
    names.push_back(entry->d_name);
  }
  closedir(dir);
  return onlyRunFiles;
}

// Deletes only the listed names. rmdir works on an empty folder alone, so a file not on the list
// survives together with its folder.
void removeFolder(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

// Checks an existing destination; empty when it may go ahead.
std::string checkDestination(const std::string& output, bool replace) {
  struct stat st;
  // lstat sees a symbolic link itself, even a dangling one: it counts as existing, and as it is no
  // directory it is not replaced.
  if (lstat(output.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return "cannot use output folder '" + output + "': " + systemError();
  }
  if (!replace) return "output folder '" + output + "' already exists (--force replaces it)";
  std::vector<std::string> names;
  if (!S_ISDIR(st.st_mode) || !listRunFolder(output, names))
    return "will not replace '" + output + "': it holds more than a run";
  return "";
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write '" + path + "': " + systemError();
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved at once, since fclose may change errno.
  int failure = ok ? 0 : errno;
  // fwrite may only have filled the buffer, so a full disk can first show up when fclose flushes
  // it.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    error = "cannot write '" + path + "': " + std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace

std::string snapshotText(const Particles& p) {
  std::string out;
  // An estimate of 14 characters a number, separator included, to avoid regrowth; the string still
  // grows if it falls short.
  out.reserve(p.size() * 7 * 14);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double row[7] = {p.x[i], p.y[i], p.z[i], p.vx[i], p.vy[i], p.vz[i], p.m[i]};
    for (int k = 0; k < 7; ++k) {
      if (k > 0) out.push_back(',');
      appendFloat(out, row[k]);
    }
    out.push_back('\n');
  }
  return out;
}

std::string energyText(const std::vector<EnergyRecord>& rows) {
  std::string out;
  for (const EnergyRecord& r : rows) {
    appendEnergy(out, r.kinetic);
    out.push_back(',');
    appendEnergy(out, r.potential);
    out.push_back(',');
    appendEnergy(out, r.total);
    out.push_back('\n');
  }
  return out;
}

RunWriter::~RunWriter() { discard(); }

bool RunWriter::checkOutput(const std::string& output, bool replace, std::string& error) {
  // Trailing slashes are dropped because open and commit add suffixes to this path: "run/" would
  // put the temporary folder inside run instead of beside it. A lone "/" is kept by the loop and
  // refused below.
  output_ = output;
  while (output_.size() > 1 && output_.back() == '/') output_.pop_back();
  if (output_.empty() || output_ == "/" || output_ == "." || output_ == "..") {
    error = "output folder '" + output + "' is not a folder name it can create";
    return false;
  }
  replace_ = replace;
  error = checkDestination(output_, replace_);
  return error.empty();
}

bool RunWriter::open(const std::string& output, bool replace, std::string& error) {
  if (!checkOutput(output, replace, error)) return false;
  // A sibling is used because rename cannot move a folder to another file system. mkdtemp fills in
  // the X characters in place.
  std::string pattern = output_ + ".tmp-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = "cannot create a folder beside '" + output_ + "': " + systemError();
    return false;
  }
  // mkdtemp makes it 0700; a run folder should be as readable as any other folder.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the old mask goes straight back. With 022 the folder
  // gets 0755.
  umask(mask);
  chmod(pattern.c_str(), 0777 & ~mask);
  temporary_ = pattern;
  return true;
}

bool RunWriter::openLive(const std::string& output, bool replace, std::string& error) {
  if (!checkOutput(output, replace, error)) return false;
  std::vector<std::string> oldNames;
  // checkOutput has already refused an existing folder unless replace is set and it holds only run
  // files. An empty folder lists as true and is reused; mkdir handles the one that does not exist
  // yet.
  if (listRunFolder(output_, oldNames)) {
    // A reader must not take the old run's files for the new one's.
    for (const std::string& name : oldNames) unlink((output_ + "/" + name).c_str());
  } else if (mkdir(output_.c_str(), 0777) != 0) {
    error = "cannot create output folder '" + output_ + "': " + systemError();
    return false;
  }
  live_ = true;
  return true;
}

bool RunWriter::writeFile(const std::string& name, const std::string& text, std::string& error) {
  return placeFile(name, error,
                   [&](const std::string& path) { return writeWholeFile(path, text, error); });
}

bool RunWriter::placeFile(const std::string& name, std::string& error,
                          const std::function<bool(const std::string& path)>& write) {
  if (!live_) {
    // Recorded before writing, so that discard also removes a file whose write failed halfway.
    written_.push_back(name);
    return write(temporary_ + "/" + name);
  }
  // Written whole under another name, then renamed: rename swaps the name over at
  // once, so a reader finds the file either absent (or as it was) or complete.
  const std::string path = output_ + "/" + name;
  // Stays set if the write or the rename fails, which is how discard finds the leftover; it is
  // cleared only once the file has its final name.
  part_ = path + kPartSuffix;
  if (!write(part_)) return false;
  if (std::rename(part_.c_str(), path.c_str()) != 0) {
    error = "cannot rename '" + part_ + "' to '" + path + "': " + systemError();
    return false;
  }
  part_.clear();
  return true;
}

void RunWriter::useHdf5(double snapshotTime) {
  hdf5_ = true;
  snapshotTime_ = snapshotTime;
}

bool RunWriter::writeSnapshot(int index, const Particles& p, std::string& error) {
  if (hdf5_) {
    return placeFile(gadgetFileName(index), error, [&](const std::string& path) {
      // With dt 0.008 and 5 steps per snapshot snapshotTime_ is 0.04, so snapshot 3 is stamped
      // 0.12.
      return writeGadgetFile(path, p, index * snapshotTime_, error);
    });
  }
  const std::string name =
      index == 0 ? "initial_conditions.csv" : "iteration_" + std::to_string(index) + ".csv";
  return writeFile(name, snapshotText(p), error);
}

bool RunWriter::writeEnergies(const std::vector<EnergyRecord>& rows, std::string& error) {
  return writeFile("energy_diagnostics.csv", energyText(rows), error);
}

bool RunWriter::appendEnergy(const EnergyRecord& row, std::string& error) {
  // The whole text is kept in memory because placeFile replaces the file by rename; appending in
  // place could show a reader half a row.
  energies_ += energyText({row});
  return writeFile("energy_diagnostics.csv", energies_, error);
}

bool RunWriter::commit(std::string& error) {
  if (live_) return true;
  if (temporary_.empty()) {
    error = "no run to commit";
    return false;
  }
  // Checked again because the destination may have appeared or changed since open, while the run
  // was being computed.
  error = checkDestination(output_, replace_);
  if (!error.empty()) return false;
  std::vector<std::string> oldNames;
  std::string old;
  struct stat st;
  if (lstat(output_.c_str(), &st) == 0) {
    // Move the old run aside first: rename cannot replace a folder that has files.
    listRunFolder(output_, oldNames);
    // rename() may replace an empty folder, so reserve a fresh name for it.
    old = output_ + ".old-XXXXXX";
    if (!mkdtemp(old.data())) {
      error = "cannot move the old '" + output_ + "' aside: " + systemError();
      return false;
    }
    if (rename(output_.c_str(), old.c_str()) != 0) {
      error = "cannot move the old '" + output_ + "' aside: " + systemError();
      // The reserved folder is still empty, so it can simply go; the old run has not moved.
      rmdir(old.c_str());
      return false;
    }
  }
  if (rename(temporary_.c_str(), output_.c_str()) != 0) {
    error = "cannot rename '" + temporary_ + "' to '" + output_ + "': " + systemError();
    // Puts the old run back under its name. temporary_ stays set, so discard still cleans up the
    // new one.
    if (!old.empty()) rename(old.c_str(), output_.c_str());
    return false;
  }
  // The folder is now the finished run; forgetting it keeps the destructor from treating it as
  // temporary. The old run is deleted only after this point.
  temporary_.clear();
  written_.clear();
  if (!old.empty()) removeFolder(old, oldNames);
  return true;
}

// May be called repeatedly: an interrupted run calls it and the destructor does so again, finding
// nothing left. A live run has no temporary_ and returns after removing part_, so its finished
// files stay.
void RunWriter::discard() {
  if (!part_.empty()) unlink(part_.c_str());
  part_.clear();
  if (temporary_.empty()) return;
  removeFolder(temporary_, written_);
  temporary_.clear();
  written_.clear();
}
