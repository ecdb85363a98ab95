// The real astrolume-sim program: its run folders read back with the viewer's own
// loaders and worked through again from their numbers, reproducible bytes, and its
// refusals of bad options and bad folders.
#include "app/RunData.h"
#include "app/ViewerState.h"
#include "data/EnergyDiagnostics.h"
#include "data/RunFolder.h"
#include "data/Snapshot.h"
#include "support/CaptureStdout.h"
#include "support/TempFolder.h"
#include "tools/sim/InitialConditions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the real astrolume-sim binary as a child process in a fresh temporary folder and judges it
// by its exit status, its printed text and the files it leaves. A test goes through runSim, or
// calls startSim and finishSim itself when it has to watch or interrupt the child in between. The
// folder is listed for leftovers after finishSim, which deletes the two capture files that
// startSim puts there. What the simulation wrote is then checked through the viewer's loaders and
// their global state, by comparing bytes between runs, or by parsing the CSV rows and working the
// energies and motion out again.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The macro has to be a string literal, since it is joined to the name at compile time. The child
// changes folder before the program is loaded, so a relative path here would be looked up from the
// test folder.
const char* const kSim = ASTROLUME_BINARY_DIR "/astrolume-sim";

// A status of -1 with empty texts means the child was not started or could not be waited for. A
// death by SIGINT reads as 128 + 2 = 130, the same as a program that exits with 130 itself.
struct Outcome {
  int status;       // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// A file that is missing or cannot be opened gives an empty string, just like an empty file.
// Callers that compare contents therefore compare the folder listings or counts first.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts astrolume-sim in folder with its output streams sent to files there.
pid_t startSim(const fs::path& folder, const std::vector<std::string>& args) {
  // posix_spawn wants non-const pointers but does not change the strings. They point into args,
  // which has to stay alive until the call returns; the null pointer added last marks the end of
  // the list.
  std::vector<char*> argv{const_cast<char*>(kSim)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added, so the change of folder comes first
  // and the two relative names below land in the test folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, ".sim-stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, ".sim-stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, and pid is meaningful
  // only when it returns 0.
  const int failed = posix_spawn(&pid, kSim, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(failed, 0) << "cannot start " << kSim;
  // The expectation above does not stop the caller, so -1 is handed on for finishSim to recognise.
  return failed ? -1 : pid;
}

// Blocks until the child ends and reaps it, so it can be called once for a pid. The output files
// are read after the wait, when the child can no longer add to them.
Outcome finishSim(const fs::path& folder, pid_t pid) {
  int raw = 0;
  // The check for a negative pid comes first because waitpid(-1) would wait for any child of the
  // test program.
  if (pid < 0 || waitpid(pid, &raw, 0) != pid) return {-1, "", ""};
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  o.out = readFile(folder / ".sim-stdout");
  o.err = readFile(folder / ".sim-stderr");
  // With the capture files gone, entries() shows just what the simulation itself left in the
  // folder.
  fs::remove(folder / ".sim-stdout");
  fs::remove(folder / ".sim-stderr");
  return o;
}

Outcome runSim(const fs::path& folder, const std::vector<std::string>& args) {
  return finishSim(folder, startSim(folder, args));
}

// Every entry of a folder, sorted, for "nothing else was created" checks.
std::vector<std::string> entries(const fs::path& folder) {
  // The iterator gives names in no fixed order, hence the sort; it does not descend into
  // subfolders and leaves out "." and "..". A folder that does not exist makes it throw.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The viewer loaders work on global variables, so these are reset both before and after a test and
// no counts or folder name carry over to the next one.
class SimBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no simulation is started
    // without a folder.
    ASSERT_TRUE(folder_.made());
    resetViewerState();
  }
  void TearDown() override { resetViewerState(); }
  TempFolder folder_{"sim-test"};
  // Initialised from folder_, so it must stay declared after it: members are built in the order of
  // their declaration.
  fs::path root_ = folder_.path();
};

}  // namespace

TEST_F(SimBinary, RunFolderReadsBackThroughTheViewerLoaders) {
  const Outcome o = runSim(root_, {"--particles", "123", "--snapshots", "4", "--steps", "3",
                                   "--scene", "plummer", "--seed", "99", "--quiet"});
  ASSERT_EQ(o.status, 0) << o.err;
  int printedParticles = 0, printedIterations = 0, printedRows = 0;
  // sscanf returns the number of values converted, so 3 means that the wording matched up to the
  // third number. The words after that number are not covered by this check.
  ASSERT_EQ(std::sscanf(o.out.c_str(), "Wrote run: %d particles, %d iterations, %d energy rows",
                        &printedParticles, &printedIterations, &printedRows),
            3)
      << o.out;
  EXPECT_EQ(printedParticles, 123);
  EXPECT_EQ(printedIterations, 4);
  // The initial conditions have an energy row too: 4 snapshots give 4 + 1 = 5 rows.
  EXPECT_EQ(printedRows, 5);
  EXPECT_EQ(entries(root_), std::vector<std::string>{"run"});  // no temporary folder left

  // The loaders take the run folder from this global, so it has to be set before anything is
  // counted or loaded.
  std::snprintf(dataFolder, sizeof dataFolder, "%s/run", root_.c_str());
  captureStdout([] {
    particleCount = countParticles();
    iterationCount = countIterations();
  });
  EXPECT_EQ(particleCount, printedParticles);
  EXPECT_EQ(iterationCount, printedIterations);

  // The initial conditions hold exactly the single-precision values of the scene.
  const Particles scene = makeScene(Scene::plummer, 123, 99);
  // Three floats for a particle. The filler -1 makes a position that the loader did not write
  // stand out in the comparison with the scene.
  std::vector<float> positions(3 * particleCount, -1.0f);
  for (int iteration = 1; iteration <= iterationCount; ++iteration) {
    currentIteration = iteration;
    int rows = -1;
    const std::string printed = captureStdout([&] { rows = loadSnapshotInto(positions.data()); });
    EXPECT_EQ(rows, particleCount) << "iteration " << iteration;
    EXPECT_EQ(printed, "") << "iteration " << iteration;
    if (iteration == 1) {
      for (int i = 0; i < particleCount; ++i) {
        // The scene is computed in double precision and narrowed here, after which the match must
        // be exact. The assertion stops at the first wrong particle instead of reporting up to 123
        // of them.
        ASSERT_EQ(positions[3 * i], static_cast<float>(scene.x[i])) << "particle " << i;
        ASSERT_EQ(positions[3 * i + 2], static_cast<float>(scene.z[i])) << "particle " << i;
      }
    }
  }

  // loadEnergyDiagnostics fills this array, which must exist beforehand with room for the row of
  // the initial conditions: 4 + 1 = 5 entries. The test owns it and frees it below.
  energyRows = new EnergyRow[iterationCount + 1];
  const std::string printed = captureStdout(loadEnergyDiagnostics);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(energyRowCount, printedRows);
  for (int row = 0; row < energyRowCount; ++row) {
    const EnergyRow e = energyRows[row];
    EXPECT_LT(e.x, 0.5f) << "row " << row;  // kinetic
    EXPECT_GT(e.x, 0.1f) << "row " << row;
    EXPECT_LT(e.y, 0.0f) << "row " << row;                // potential
    EXPECT_NEAR(e.z, e.x + e.y, 1e-6f) << "row " << row;  // total
    // The total energy should be conserved, so a row may drift from the first one by less than
    // 0.001.
    EXPECT_NEAR(e.z, energyRows[0].z, 1e-3f) << "row " << row;
  }
  delete[] energyRows;
  // Cleared so that the reset in TearDown does not meet a pointer to freed memory.
  energyRows = nullptr;
}

TEST_F(SimBinary, SameSeedGivesTheSameBytesWithAnyThreadCount) {
  const std::vector<std::string> common = {"--particles", "300", "--snapshots", "3",
                                           "--steps",     "2",   "--quiet"};
  struct Case {
    const char* folder;
    std::vector<std::string> extra;
  };
  // The first three cases share seed 5 and differ in threads; "all" leaves --threads out and also
  // exercises the --seed=5 spelling. The last one changes the seed.
  const Case cases[] = {{"one", {"--threads", "1", "--seed", "5"}},
                        {"three", {"--threads", "3", "--seed", "5"}},
                        {"all", {"--seed=5"}},
                        {"other", {"--threads", "3", "--seed", "6"}}};
  for (const Case& c : cases) {
    std::vector<std::string> args = common;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"--output", c.folder});
    const Outcome o = runSim(root_, args);
    ASSERT_EQ(o.status, 0) << c.folder << ": " << o.err;
  }
  const std::vector<std::string> files = entries(root_ / "one");
  // Three iterations, the initial conditions and the energy file make 5. Fixing the count keeps
  // the comparisons below from passing on an empty list.
  ASSERT_EQ(files.size(), 5u);
  for (const char* folder : {"three", "all"}) {
    ASSERT_EQ(entries(root_ / folder), files) << folder;
    for (const std::string& f : files)
      EXPECT_EQ(readFile(root_ / folder / f), readFile(root_ / "one" / f)) << folder << "/" << f;
  }
  // The counter-check: if the seed were ignored, the equalities above would hold for the wrong
  // reason.
  EXPECT_NE(readFile(root_ / "other/initial_conditions.csv"),
            readFile(root_ / "one/initial_conditions.csv"));
}

TEST_F(SimBinary, BadOptionsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Messages are given without the program name and may be cut short, as they are matched as
  // prefixes. The cases cover values out of range, trailing text, both option spellings, missing
  // values and a combination that fails although each option is valid alone.
  const Case cases[] = {
      {{"--particles", "0"}, "--particles needs a whole number from 1 to 1000000, not '0'"},
      {{"--particles", "12abc"}, "--particles needs a whole number"},
      {{"--particles=2000000"}, "--particles needs a whole number"},
      {{"--snapshots", "-1"}, "--snapshots needs a whole number from 0"},
      {{"--steps", "0"}, "--steps needs a whole number from 1"},
      {{"--dt", "0"}, "--dt needs a positive number, not '0'"},
      {{"--dt", "nan"}, "--dt needs a positive number"},
      {{"--softening", "-0.1"}, "--softening needs a positive number"},
      {{"--scene", "galaxy"}, "--scene needs plummer or collision, not 'galaxy'"},
      {{"--seed", "-4"}, "--seed needs a whole number"},
      {{"--threads", "99999"}, "--threads needs a whole number from 0 to 1024"},
      {{"--output", ""}, "--output needs a folder name"},
      {{"--steps"}, "--steps needs a value"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"extra"}, "unknown option 'extra'"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--scene", "collision", "--particles", "1"}, "--scene collision needs at least 2"},
  };
  for (const Case& c : cases) {
    const Outcome o = runSim(root_, c.args);
    SCOPED_TRACE(c.args.front());
    // Status 2 stands for a wrong command line; a folder that cannot be used gives 1 in the tests
    // further down.
    EXPECT_EQ(o.status, 2);
    // rfind with position 0 can match nowhere but at the start, so this is a "starts with" test.
    EXPECT_EQ(o.err.rfind(std::string("astrolume-sim: ") + c.message, 0), 0u) << o.err;
    EXPECT_NE(o.err.find("Try 'astrolume-sim --help'."), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    // The cases share one folder, so something left behind by one of them would also fail those
    // that follow.
    EXPECT_TRUE(entries(root_).empty());
  }
}

TEST_F(SimBinary, HelpListsEveryOption) {
  const Outcome o = runSim(root_, {"--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* option :
       {"--particles", "--snapshots", "--steps", "--dt", "--softening", "--scene", "--seed",
        "--output", "--threads", "--force", "--quiet", "--live"})
    EXPECT_NE(o.out.find(option), std::string::npos) << option;
  EXPECT_TRUE(entries(root_).empty());
}

TEST_F(SimBinary, OutputFolderItCannotWriteIsAnErrorAndLeavesNothing) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // simulation starts.
  std::ofstream(root_ / "plain-file") << "not a folder\n";
  // These options are valid, so the output folder is the one thing left for the simulation to
  // refuse.
  const std::vector<std::string> small = {"--particles", "20", "--snapshots", "1", "--quiet"};
  struct Case {
    const char* output;
    const char* message;
  };
  const Case cases[] = {
      {"plain-file/run",
       "astrolume-sim: cannot use output folder 'plain-file/run': Not a directory"},
      {"missing/run", "astrolume-sim: cannot create a folder beside 'missing/run': No such file"},
      {"plain-file", "astrolume-sim: output folder 'plain-file' already exists"},
      {".", "astrolume-sim: output folder '.' is not a folder name it can create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = small;
    args.insert(args.end(), {"--output", c.output});
    const Outcome o = runSim(root_, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    // The plain file must survive as the sole entry, even where it was itself named as the output.
    EXPECT_EQ(entries(root_), std::vector<std::string>{"plain-file"});
  }
}

TEST_F(SimBinary, ExistingRunIsReplacedOnlyWithForceAndOnlyIfItIsARun) {
  const std::vector<std::string> small = {"--particles", "20", "--snapshots", "2", "--quiet"};
  // Without --output the run goes to the folder "run", and without --seed it uses the default
  // seed; the later runs change the seed to 8 so that their files can be told apart.
  ASSERT_EQ(runSim(root_, small).status, 0);
  const std::string first = readFile(root_ / "run/initial_conditions.csv");

  std::vector<std::string> again = small;
  again.insert(again.end(), {"--seed", "8"});
  const Outcome refused = runSim(root_, again);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already exists (--force replaces it)"), std::string::npos);
  // A refusal has to leave the old run as it was, byte for byte.
  EXPECT_EQ(readFile(root_ / "run/initial_conditions.csv"), first);

  again.push_back("--force");
  const Outcome replaced = runSim(root_, again);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_NE(readFile(root_ / "run/initial_conditions.csv"), first);
  // Two iterations, the initial conditions and the energy file.
  EXPECT_EQ(entries(root_ / "run").size(), 4u);
  EXPECT_EQ(entries(root_), std::vector<std::string>{"run"});

  // A folder with anything else in it is never removed.
  std::ofstream(root_ / "run/notes.txt") << "mine\n";
  // These arguments still contain --force, so the refusal comes from the added file and not from a
  // missing option.
  const Outcome kept = runSim(root_, again);
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("will not replace 'run': it holds more than a run"), std::string::npos)
      << kept.err;
  EXPECT_TRUE(fs::exists(root_ / "run/notes.txt"));
  EXPECT_EQ(entries(root_), std::vector<std::string>{"run"});
}

TEST_F(SimBinary, InterruptedRunLeavesNoFolder) {
  // Far too long to finish: it is stopped once its temporary folder exists.
  const pid_t pid = startSim(root_, {"--particles", "2000", "--snapshots", "1000000", "--quiet"});
  ASSERT_GT(pid, 0);
  bool started = false;
  // Looks up to 600 times, 50 ms apart, so it gives up after about 30 seconds if the temporary
  // folder does not appear.
  for (int wait = 0; wait < 600 && !started; ++wait) {
    for (const std::string& name : entries(root_))
      started = started || name.rfind("run.tmp-", 0) == 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Not an assertion: returning here would leave the child running for a very long time, so the
  // signal and the wait below have to follow in either case.
  EXPECT_TRUE(started);
  kill(pid, SIGINT);
  const Outcome o = finishSim(root_, pid);
  // 128 + 2, the number of SIGINT.
  EXPECT_EQ(o.status, 130);
  EXPECT_NE(o.err.find("astrolume-sim: interrupted; no run written"), std::string::npos) << o.err;
  EXPECT_TRUE(entries(root_).empty());
}

namespace {

// Line feeds of a text, and whether its last row has one.
struct Rows {
  long count = 0;
  bool whole = true;
};

// Counting line feeds and not lines makes a cut-off row visible: "a\nb" gives count 1 and whole
// false. An empty text gives 0 rows and counts as whole.
Rows rowsOf(const std::string& text) {
  return {static_cast<long>(std::count(text.begin(), text.end(), '\n')),
          text.empty() || text.back() == '\n'};
}

// Number 0 is the initial conditions, so a file's number is also the index of its energy row,
// counted from 0.
std::string snapshotName(int k) {
  return k == 0 ? "initial_conditions.csv" : "iteration_" + std::to_string(k) + ".csv";
}

// What a reader that polls a live run folder as fast as it can has seen.
struct LiveReading {
  int partialLooks = 0;      // passes over the folder that found some snapshots, not all
  int snapshotsSeen = 0;     // snapshot files read
  int shortSnapshots = 0;    // of them, with fewer rows than particles or half a row
  int orphanEnergyRows = 0;  // energy rows read before their snapshot existed
  int halfEnergyRows = 0;    // energy files whose last row had no line feed
  long mostEnergyRows = 0;
};

// Polls folder until the process ends: every snapshot file as soon as it is there,
// and the energy file, then the snapshots its rows belong to.
LiveReading readWhileRunning(const fs::path& folder, pid_t pid, long particles, int snapshots) {
  LiveReading r;
  int next = 0;  // the snapshot not read yet
  for (;;) {
    // Asked without reaping it, so that finishSim still gets its status.
    siginfo_t info{};
    // Asked before the files are looked at, so the pass that finds the process ended still reads
    // everything it wrote last. WNOWAIT leaves the child to be reaped later, and si_pid stays 0
    // while it runs. A failing waitid counts as ended, so the loop cannot hang on it.
    const bool running =
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0;
    // Goes on from the first unread number until a name is missing. A snapshot is read once, at
    // first sight, so one that was incomplete then stays counted even if it is finished later.
    for (; fs::exists(folder / snapshotName(next)); ++next) {
      const Rows rows = rowsOf(readFile(folder / snapshotName(next)));
      ++r.snapshotsSeen;
      if (rows.count != particles || !rows.whole) ++r.shortSnapshots;
    }
    // snapshots counts the initial conditions as well, so with 151 a pass is partial when it has
    // reached 1 to 150 files and the process was still running.
    if (running && next > 0 && next < snapshots) ++r.partialLooks;
    if (fs::exists(folder / "energy_diagnostics.csv")) {
      // Unlike the snapshots, the energy file grows during the run, so it is read afresh on each
      // pass and its longest state is kept.
      const Rows energy = rowsOf(readFile(folder / "energy_diagnostics.csv"));
      if (!energy.whole) ++r.halfEnergyRows;
      r.mostEnergyRows = std::max(r.mostEnergyRows, energy.count);
      // Read after the energy file: a snapshot written first must be there by now.
      for (long k = 0; k < energy.count; ++k)
        if (!fs::exists(folder / snapshotName(static_cast<int>(k)))) ++r.orphanEnergyRows;
    }
    if (!running) return r;
  }
}

}  // namespace

TEST_F(SimBinary, LiveRunShowsAPollingReaderOnlyWholeSnapshotsAndEnergyRowsAfterThem) {
  const long particles = 1500;  // about 100 kB a file: a write takes long enough to be caught
  const pid_t pid = startSim(
      root_, {"--live", "--particles", std::to_string(particles), "--snapshots", "150", "--steps",
              "1", "--threads", "2", "--scene", "plummer", "--seed", "3", "--quiet"});
  ASSERT_GT(pid, 0);
  // 151 is 150 iterations and the initial conditions. The run folder need not exist yet when the
  // polling starts; its files then count as not there.
  const LiveReading r = readWhileRunning(root_ / "run", pid, particles, 151);
  const Outcome o = finishSim(root_, pid);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(r.snapshotsSeen, 151);
  // Without this the zeros below would prove nothing, as a reader that came too late sees nothing
  // but finished files.
  EXPECT_GT(r.partialLooks, 0) << "the reader saw the run while it was being written";
  EXPECT_EQ(r.shortSnapshots, 0);
  EXPECT_EQ(r.orphanEnergyRows, 0);
  EXPECT_EQ(r.halfEnergyRows, 0);
  EXPECT_EQ(r.mostEnergyRows, 151);
}

TEST_F(SimBinary, LiveRunWritesTheSameFilesAsAWholeRunAndNothingElse) {
  const std::vector<std::string> common = {"--particles", "200", "--snapshots", "6", "--steps", "2",
                                           "--seed",      "11",  "--quiet"};
  std::vector<std::string> whole = common, live = common;
  whole.insert(whole.end(), {"--output", "whole"});
  live.insert(live.end(), {"--output", "live", "--live"});
  ASSERT_EQ(runSim(root_, whole).status, 0);
  const Outcome o = runSim(root_, live);
  ASSERT_EQ(o.status, 0) << o.err;
  // This line is expected even with --quiet. The line feed in the prefix pins its end, and 6
  // iterations give 7 energy rows.
  EXPECT_EQ(o.out.rfind("Wrote live: 200 particles, 6 iterations, 7 energy rows\n", 0), 0u)
      << o.out;
  const std::vector<std::string> files = entries(root_ / "whole");
  // Six iterations, the initial conditions and the energy file.
  ASSERT_EQ(files.size(), 8u);
  ASSERT_EQ(entries(root_ / "live"), files) << "no file left under a temporary name";
  for (const std::string& f : files)
    EXPECT_EQ(readFile(root_ / "live" / f), readFile(root_ / "whole" / f)) << f;
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"live", "whole"}));
}

TEST_F(SimBinary, LiveRunReplacesAnEarlierRunsFilesOnlyWithForce) {
  // The earlier run is longer on purpose: 5 iterations make 7 files, of which a run of 2
  // iterations overwrites just a part.
  ASSERT_EQ(runSim(root_, {"--particles", "20", "--snapshots", "5", "--quiet"}).status, 0);
  const std::vector<std::string> shorter = {"--live",      "--particles", "20",
                                            "--snapshots", "2",           "--quiet"};
  const Outcome refused = runSim(root_, shorter);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already exists (--force replaces it)"), std::string::npos);
  EXPECT_EQ(entries(root_ / "run").size(), 7u);

  std::vector<std::string> forced = shorter;
  forced.push_back("--force");
  const Outcome replaced = runSim(root_, forced);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  // The old iterations 3 to 5 would pass for the new run's to a viewer that follows it.
  EXPECT_EQ(entries(root_ / "run"),
            (std::vector<std::string>{"energy_diagnostics.csv", "initial_conditions.csv",
                                      "iteration_1.csv", "iteration_2.csv"}));
  // Two iterations and the initial conditions; rows of the longer run must not remain.
  EXPECT_EQ(rowsOf(readFile(root_ / "run/energy_diagnostics.csv")).count, 3);

  std::ofstream(root_ / "run/notes.txt") << "mine\n";
  const Outcome kept = runSim(root_, forced);
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("will not replace 'run': it holds more than a run"), std::string::npos)
      << kept.err;
  EXPECT_TRUE(fs::exists(root_ / "run/iteration_2.csv"));
}

TEST_F(SimBinary, InterruptedLiveRunKeepsTheWholeSnapshotsWrittenSoFar) {
  const long particles = 500;
  const pid_t pid = startSim(root_, {"--live", "--particles", std::to_string(particles),
                                     "--snapshots", "1000000", "--quiet"});
  ASSERT_GT(pid, 0);
  bool started = false;
  for (int wait = 0; wait < 600 && !started; ++wait) {
    // Once this file is there, at least two iterations have been written, which is the lower limit
    // checked after the interruption.
    started = fs::exists(root_ / "run/iteration_2.csv");
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Does not end the test, so that the child is still stopped and reaped when the wait was in
  // vain.
  EXPECT_TRUE(started);
  kill(pid, SIGINT);
  const Outcome o = finishSim(root_, pid);
  EXPECT_EQ(o.status, 130);
  int iterations = -1;
  // The simulation's own count is taken from its message and then used to check the folder, as the
  // test cannot know at which iteration the signal arrived.
  ASSERT_EQ(std::sscanf(o.err.c_str(), "astrolume-sim: interrupted; run holds %d iterations",
                        &iterations),
            1)
      << o.err;
  EXPECT_GE(iterations, 2);
  const std::vector<std::string> names = entries(root_ / "run");
  // The initial conditions and the energy file come on top of the iterations, so a count of 2
  // means 4 files.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(iterations) + 2) << "no half-written file";
  for (int k = 0; k <= iterations; ++k) {
    const Rows rows = rowsOf(readFile(root_ / "run" / snapshotName(k)));
    EXPECT_EQ(rows.count, particles) << snapshotName(k);
    EXPECT_TRUE(rows.whole) << snapshotName(k);
  }
  // Stopping between a snapshot and its energy row would leave one row too few here.
  EXPECT_EQ(rowsOf(readFile(root_ / "run/energy_diagnostics.csv")).count, iterations + 1);
}

namespace {

// One snapshot file as written: every row's seven numbers, read with strtod.
struct Body {
  // The order is that of the columns in the file; readSnapshot fills the fields by position.
  double x, y, z, vx, vy, vz, m;
};

// Stops at the first bad row and describes it in problem, with rows counted from 1, returning the
// bodies read until then. On success problem is left untouched, so the caller has to pass it in
// empty.
std::vector<Body> readSnapshot(const fs::path& file, std::string* problem) {
  std::vector<Body> bodies;
  std::istringstream lines(readFile(file));
  int row = 0;
  for (std::string line; std::getline(lines, line);) {
    ++row;
    double v[7];
    const char* at = line.c_str();
    for (int k = 0; k < 7; ++k) {
      char* end = nullptr;
      v[k] = std::strtod(at, &end);
      // Six numbers must end at a comma and the seventh at the end of the line. A row of six fails
      // at the sixth, where a comma is missing, and a row of eight at the seventh, where one
      // follows.
      const char expectedEnd = k < 6 ? ',' : '\0';
      // strtod leaves end at the start when it finds no number, which also catches an empty row or
      // two commas in a row.
      if (end == at || *end != expectedEnd) {
        *problem = file.filename().string() + " row " + std::to_string(row) + ": " + line;
        return bodies;
      }
      // Steps over the comma, but stays on the terminator after the last number.
      at = end + (k < 6 ? 1 : 0);
    }
    bodies.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
  }
  return bodies;
}

// Summed in double precision from the rounded values in the file, so it agrees with the
// simulation's own figure within a tolerance and not exactly.
double kineticEnergy(const std::vector<Body>& b) {
  double sum = 0;
  for (const Body& p : b) sum += 0.5 * p.m * (p.vx * p.vx + p.vy * p.vy + p.vz * p.vz);
  return sum;
}

// G = 1, Plummer-softened: -sum over pairs of m_i m_j / sqrt(r^2 + softening^2).
double potentialEnergy(const std::vector<Body>& b, double softening) {
  double sum = 0;
  // Starting j at i + 1 takes each pair once and leaves out a particle with itself; 60 particles
  // give 60 * 59 / 2 = 1770 pairs.
  for (size_t i = 0; i < b.size(); ++i)
    for (size_t j = i + 1; j < b.size(); ++j) {
      const double dx = b[i].x - b[j].x, dy = b[i].y - b[j].y, dz = b[i].z - b[j].z;
      sum -= b[i].m * b[j].m / std::sqrt(dx * dx + dy * dy + dz * dz + softening * softening);
    }
  return sum;
}

}  // namespace

// Every file holds the run as it evolves, in all seven columns, and each energy row
// is the energy of the snapshot with its own number, worked out again from the file.
TEST_F(SimBinary, EachSnapshotHoldsTheEvolvingRunAndEachEnergyRowIsItsOwn) {
  constexpr int kParticles = 60, kSnapshots = 6, kSteps = 25;
  // These must agree with the texts passed to --dt and --softening below, as the checks work from
  // the constants and the simulation from the texts.
  constexpr double kDt = 0.01, kSoftening = 0.05;
  const Outcome o =
      runSim(root_, {"--particles", std::to_string(kParticles), "--snapshots",
                     std::to_string(kSnapshots), "--steps", std::to_string(kSteps), "--dt", "0.01",
                     "--softening", "0.05", "--scene", "collision", "--seed", "3", "--quiet"});
  ASSERT_EQ(o.status, 0) << o.err;

  std::vector<std::vector<Body>> snapshots;
  // Seven files, 0 to 6, so that an index in snapshots is also the number of the energy row.
  for (int n = 0; n <= kSnapshots; ++n) {
    const fs::path file =
        root_ / "run" /
        (n == 0 ? "initial_conditions.csv" : "iteration_" + std::to_string(n) + ".csv");
    std::string problem;
    snapshots.push_back(readSnapshot(file, &problem));
    ASSERT_EQ(problem, "") << "seven numbers a row";
    ASSERT_EQ(snapshots.back().size(), static_cast<size_t>(kParticles)) << file;
  }
  // Kinetic, potential and total energy, each indexed by snapshot number.
  std::vector<double> energy[3];
  {
    std::istringstream lines(readFile(root_ / "run/energy_diagnostics.csv"));
    for (std::string line; std::getline(lines, line);) {
      double k, p, t;
      ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &k, &p, &t), 3) << line;
      energy[0].push_back(k);
      energy[1].push_back(p);
      energy[2].push_back(t);
    }
  }
  ASSERT_EQ(energy[0].size(), static_cast<size_t>(kSnapshots + 1));

  // 25 steps of 0.01 make 0.25.
  const double span = kSteps * kDt;  // time between two files
  for (int n = 0; n <= kSnapshots; ++n) {
    SCOPED_TRACE(testing::Message() << "snapshot " << n);
    const std::vector<Body>& now = snapshots[n];
    const double kinetic = kineticEnergy(now), potential = potentialEnergy(now, kSoftening);
    // Files hold single-precision values, and the pair sums run in single precision.
    EXPECT_NEAR(energy[0][n], kinetic, 1e-5 * std::abs(kinetic));
    EXPECT_NEAR(energy[1][n], potential, 1e-4 * std::abs(potential));
    // Compares the row's three printed numbers with one another, so the rounding of positions and
    // velocities plays no part and the tolerance can be far tighter.
    EXPECT_NEAR(energy[2][n], energy[0][n] + energy[1][n], 1e-9 * std::abs(potential));
    // The checks below compare with the file before, which the initial conditions do not have.
    if (n == 0) continue;
    const std::vector<Body>& last = snapshots[n - 1];
    // The rows around it are told apart at that precision: a row one off would fail.
    ASSERT_GT(std::abs(kineticEnergy(last) - kinetic), 1e-3 * kinetic);
    // moved adds up the distances actually covered, missed the distances between the actual and
    // the predicted end points.
    double moved = 0, missed = 0;
    for (int i = 0; i < kParticles; ++i) {
      EXPECT_EQ(now[i].m, last[i].m) << "particle " << i << " keeps its mass";
      // The step from the last file is the mean of the two velocities times the time.
      const double ex = now[i].x - last[i].x, ey = now[i].y - last[i].y, ez = now[i].z - last[i].z;
      // A velocity of 1 in the last file and 3 in this one predicts a step of 0.5 * (1 + 3) * 0.25
      // = 0.5. This is exact just for a steady acceleration, which is why the check below allows a
      // miss of up to a fifth of the motion.
      const double fx = 0.5 * (now[i].vx + last[i].vx) * span,
                   fy = 0.5 * (now[i].vy + last[i].vy) * span,
                   fz = 0.5 * (now[i].vz + last[i].vz) * span;
      moved += std::sqrt(ex * ex + ey * ey + ez * ez);
      missed += std::sqrt((ex - fx) * (ex - fx) + (ey - fy) * (ey - fy) + (ez - fz) * (ez - fz));
    }
    // Catches files that repeat the same positions, with a mean step over the 60 particles as the
    // measure.
    EXPECT_GT(moved / kParticles, 1e-3) << "the particles move between files";
    EXPECT_LT(missed, 0.2 * moved) << "positions move as the velocities say";
  }
}
