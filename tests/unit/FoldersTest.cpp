// Folders of a command-line run on real files: what is wrong with a run folder, where
// the data folder of shaders and font is found, and the file names built from both.
#include "app/Folders.h"
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/RunFolder.h"
#include "support/CaptureStdout.h"
#include "support/TempRunFolder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

using Folders = TempRunFolder;

TEST_F(Folders, ARunFolderIsCheckedForItsInitialConditions) {
  write("initial_conditions.csv", "1,2,3,4,5,6,7\n");
  fs::create_directories(root_ + "/empty");
  // An entry of the right name is not enough: here it exists but is a folder, so the check has to
  // look at what kind of entry it is.
  fs::create_directories(root_ + "/folder-as-file/initial_conditions.csv");
  write("plain-file", "x");
  // A usable folder answers with an empty string, with or without trailing slashes.
  // "plain-file/below" breaks before its last name, so it gets the system's text for that and not
  // "no such folder".
  struct Case {
    std::string folder;
    std::string problem;  // after "<folder>: "; empty for none
  } cases[] = {
      {root_, ""},
      {root_ + "/", ""},
      {root_ + "//", ""},
      {root_ + "/missing", "no such folder"},
      {root_ + "/plain-file", "not a folder"},
      {root_ + "/plain-file/below", "Not a directory"},
      {root_ + "/empty", "no initial_conditions.csv in this folder"},
  };
  for (const Case& c : cases) {
    const std::string want = c.problem.empty() ? "" : c.folder + ": " + c.problem;
    EXPECT_EQ(runFolderProblem(c.folder), want) << c.folder;
  }
  // This case stays out of the table because its message names the entry inside the folder, where
  // the others name the folder itself.
  EXPECT_EQ(runFolderProblem(root_ + "/folder-as-file"),
            root_ + "/folder-as-file/initial_conditions.csv: a folder, not a snapshot file");
}

// Initial conditions that are there but cannot be opened get the system's reason, not the
// word that there are none.
TEST_F(Folders, InitialConditionsThatCannotBeOpenedGetTheReason) {
  const std::string loop = root_ + "/loop", dangling = root_ + "/dangling";
  fs::create_directories(loop);
  // The target is relative to the link's own folder, so the link points at itself and opening it
  // never reaches a file.
  fs::create_symlink("initial_conditions.csv", loop + "/initial_conditions.csv");
  fs::create_directories(dangling);
  // The link is listed in the folder although its target is not there. The answer must therefore
  // differ from that for a folder with no such entry.
  fs::create_symlink(root_ + "/nowhere.csv", dangling + "/initial_conditions.csv");
  // A folder just short of PATH_MAX whose file name goes past it.
  std::string deep = root_;
  while (deep.size() + 200 < PATH_MAX - 10) deep += "/" + std::string(199, 'd');
  // The loop adds 200 characters at a time and leaves at most 200 to fill, so no single name
  // passes 199. This last name brings the path to exactly PATH_MAX - 10; "/initial_conditions.csv"
  // adds 23 more and goes 13 past the limit.
  deep += "/" + std::string(PATH_MAX - 10 - deep.size() - 1, 'e');
  fs::create_directories(deep);
  // PATH_MAX counts the terminating null, so a folder that can be made must be strictly shorter.
  ASSERT_LT(deep.size(), static_cast<std::size_t>(PATH_MAX));
  const std::pair<std::string, std::string> cases[] = {
      {loop, "Too many levels of symbolic links"},
      {dangling, "No such file or directory"},
      {deep, "File name too long"},
  };
  for (const auto& [folder, reason] : cases) {
    EXPECT_EQ(runFolderProblem(folder),
              folder + "/initial_conditions.csv: cannot be read (" + reason + ")")
        << folder.substr(0, 80);
  }
}

// A folder its user may not search: tried as an unprivileged user (root reads anything).
TEST_F(Folders, InitialConditionsInAFolderTheUserMayNotReadGetTheReason) {
  const std::string locked = root_ + "/locked";
  fs::create_directories(locked);
  write("locked/initial_conditions.csv", "1,2,3,4,5,6,7\n");
  // The child has to get through root_ itself, so that the refusal comes from the locked folder
  // and not from the one above it.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  // Giving up root cannot be undone within a process, so a child does it and the parent keeps the
  // rights it needs to clean up.
  const pid_t child = fork();
  if (child == 0) {
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. A run that is not root skips this, being refused already.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0))
      _exit(3);
    const std::string problem = runFolderProblem(locked);
    // _exit leaves without running the exit handlers and destructors copied from the parent. The
    // leading :: picks the system call over the fixture's own write. Codes 3 and 4 tell a failed
    // change of user from a short write.
    _exit(::write(answer[1], problem.data(), problem.size()) == static_cast<ssize_t>(problem.size())
              ? 0
              : 4);
  }
  // The parent's copy of the writing end must go first, or the read loop below would never see the
  // end of the pipe and would hang.
  close(answer[1]);
  std::string problem;
  char block[512];
  for (ssize_t got; (got = read(answer[0], block, sizeof block)) > 0;) problem.append(block, got);
  close(answer[0]);
  int status = -1;
  waitpid(child, &status, 0);
  // The rights come back before the checks, so that the folder can be emptied and removed whatever
  // they find.
  chmod(locked.c_str(), 0755);
  // This is the raw wait status: zero only for a normal exit with code 0, and still -1 if waitpid
  // failed.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(problem, locked + "/initial_conditions.csv: cannot be read (Permission denied)");
}

TEST_F(Folders, TrailingSlashesGoSoThatNamesJoinWithOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"run", "run"}, {"run/", "run"}, {"a b//", "a b"}, {"/", "/"}, {"//", "/"}, {"./", "."}};
  for (const auto& [given, kept] : cases) EXPECT_EQ(withoutTrailingSlash(given), kept) << given;
}

TEST_F(Folders, DataFolderIsFoundBesideBinInShareOrInTheBuildTree) {
  const std::string installed = root_ + "/prefix";
  fs::create_directories(installed + "/bin");
  fs::create_directories(installed + "/share/astrolume/shaders");
  EXPECT_EQ(findAssetFolder(installed + "/bin"), installed + "/share/astrolume");

  const std::string build = root_ + "/build";
  fs::create_directories(build + "/share/astrolume");
  // In the build tree the shaders are a link to the source folder, so the search has to follow
  // links.
  fs::create_directory_symlink(std::string(ASTROLUME_SOURCE_DIR) + "/shaders",
                               build + "/share/astrolume/shaders");
  EXPECT_EQ(findAssetFolder(build), build + "/share/astrolume");

  // Neither: the installed place, so that the messages say where the files were looked for.
  EXPECT_EQ(findAssetFolder(root_ + "/bare/bin"), root_ + "/bare/share/astrolume");
  EXPECT_EQ(executableFolder(), fs::canonical("/proc/self/exe").parent_path().string());
}

TEST_F(Folders, NamesUnderARunFolderKeepTheirWholeLengthAndTheDefaultOnesStayCut) {
  const std::string folder = "/tmp/" + std::string(150, 'x') + "/with a space";
  runFolder = folder;
  EXPECT_STREQ(snapshotPath(1).text, (folder + "/initial_conditions.csv").c_str());
  EXPECT_STREQ(snapshotPath(7).text, (folder + "/iteration_7.csv").c_str());
  EXPECT_STREQ(energyPath().text, (folder + "/energy_diagnostics.csv").c_str());
  // Both ways of copying are tried, and the assignment goes over a path that already holds another
  // name.
  const DataPath copied = iterationPath(12);
  DataPath assigned = energyPath();
  assigned = copied;
  EXPECT_STREQ(assigned.text, (folder + "/iteration_12.csv").c_str()) << "a copy owns its text";

  // With no run folder set, names are built from dataFolder again.
  runFolder.clear();
  std::snprintf(dataFolder, sizeof dataFolder, "run");
  EXPECT_STREQ(snapshotPath(1).text, "run/initial_conditions.csv");
  EXPECT_EQ(assetPath("shaders/text.vs"), "shaders/text.vs");
  assetFolder = "/opt/astro lume/share/astrolume";
  EXPECT_EQ(assetPath("fonts/calibri.ttf"), "/opt/astro lume/share/astrolume/fonts/calibri.ttf");
}

TEST_F(Folders, ARunFolderOfAnyLengthIsScannedByItsOwnPath) {
  std::string folder = root_;
  while (folder.size() < 200) folder += "/a longer folder";
  fs::create_directories(folder);
  for (const char* name : {"initial_conditions.csv", "iteration_1.csv", "iteration_2.csv"})
    std::ofstream(folder + "/" + name) << "1,2,3,4,5,6,7\n4,5,6,7,8,9,1\n";
  runFolder = folder;
  std::snprintf(dataFolder, sizeof dataFolder, "run");  // must not be looked at
  // Not countParticles: on a missing file it ends the process, with status 0.
  EXPECT_EQ(countLineFeeds(initialConditionsPath().text), 2);
  // A value no count can have, so that a call that never ran would show.
  int iterations = -1;
  EXPECT_EQ(captureStdout([&] { iterations = countIterations(); }), "Iterations: 2\n");
  EXPECT_EQ(iterations, 2);
}
