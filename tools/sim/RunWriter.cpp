// Formatting of run files and the write-then-rename of the run folder.
#include "tools/sim/RunWriter.h"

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

constexpr int kEnergyDigits = 9;  // significant digits of energy values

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

// Whether a file name is one the run folder holds.
bool isRunFileName(const char* name) {
  if (std::strcmp(name, "initial_conditions.csv") == 0) return true;
  if (std::strcmp(name, "energy_diagnostics.csv") == 0) return true;
  if (std::strncmp(name, "iteration_", 10) != 0) return false;
  const char* at = name + 10;
  if (*at < '0' || *at > '9') return false;
  while (*at >= '0' && *at <= '9') ++at;
  return std::strcmp(at, ".csv") == 0;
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
    if (!isRunFileName(entry->d_name) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      onlyRunFiles = false;
      break;
    }
    names.push_back(entry->d_name);
  }
  closedir(dir);
  return onlyRunFiles;
}

void removeFolder(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

// Checks an existing destination; empty when it may go ahead.
std::string checkDestination(const std::string& output, bool replace) {
  struct stat st;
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

}  // namespace

std::string snapshotText(const Particles& p) {
  std::string out;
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

bool RunWriter::open(const std::string& output, bool replace, std::string& error) {
  output_ = output;
  while (output_.size() > 1 && output_.back() == '/') output_.pop_back();
  if (output_.empty() || output_ == "/" || output_ == "." || output_ == "..") {
    error = "output folder '" + output + "' is not a folder name it can create";
    return false;
  }
  replace_ = replace;
  error = checkDestination(output_, replace_);
  if (!error.empty()) return false;
  std::string pattern = output_ + ".tmp-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = "cannot create a folder beside '" + output_ + "': " + systemError();
    return false;
  }
  // mkdtemp makes it 0700; a run folder should be as readable as any other folder.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(pattern.c_str(), 0777 & ~mask);
  temporary_ = pattern;
  return true;
}

bool RunWriter::writeFile(const std::string& name, const std::string& text, std::string& error) {
  const std::string path = temporary_ + "/" + name;
  written_.push_back(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write '" + path + "': " + systemError();
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int failure = ok ? 0 : errno;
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

bool RunWriter::writeSnapshot(int index, const Particles& p, std::string& error) {
  const std::string name =
      index == 0 ? "initial_conditions.csv" : "iteration_" + std::to_string(index) + ".csv";
  return writeFile(name, snapshotText(p), error);
}

bool RunWriter::writeEnergies(const std::vector<EnergyRecord>& rows, std::string& error) {
  return writeFile("energy_diagnostics.csv", energyText(rows), error);
}

bool RunWriter::commit(std::string& error) {
  if (temporary_.empty()) {
    error = "no run to commit";
    return false;
  }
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
      rmdir(old.c_str());
      return false;
    }
  }
  if (rename(temporary_.c_str(), output_.c_str()) != 0) {
    error = "cannot rename '" + temporary_ + "' to '" + output_ + "': " + systemError();
    if (!old.empty()) rename(old.c_str(), output_.c_str());
    return false;
  }
  temporary_.clear();
  written_.clear();
  if (!old.empty()) removeFolder(old, oldNames);
  return true;
}

void RunWriter::discard() {
  if (temporary_.empty()) return;
  removeFolder(temporary_, written_);
  temporary_.clear();
  written_.clear();
}
