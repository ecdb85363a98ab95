// Frame rate while recording: the viewer's whole frame (HUD, particles, swap) at 10k
// and 100k particles, plain and with the frame read back and written as a PNG file, as
// --record does, one after the other in rounds for their ratio. Run under xvfb-run.
#include "Rounds.h"
#include "ViewerShaders.h"
#include "app/FrameLoop.h"
#include "app/Recording.h"
#include "app/RunData.h"
#include "app/Viewer.h"
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "data/RunFolder.h"
#include "render/Gl.h"
#include "render/Offscreen.h"
#include "render/Shader.h"
#include "render/Text.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kSizes[] = {10000, 100000};
constexpr int kRounds = 15;  // frames of each kind a size, alternating

GLFWwindow* window = nullptr;
fs::path workFolder;
ViewerShaders shaders;

std::string runOf(int n) { return (workFolder / ("run_" + std::to_string(n))).string(); }

// A Gaussian cloud of n particles that fills the middle of the window, as a cluster does.
void writeRun(int n) {
  fs::create_directories(runOf(n));
  std::FILE* file = std::fopen((runOf(n) + "/initial_conditions.csv").c_str(), "w");
  std::mt19937 random(777u + static_cast<unsigned>(n));
  std::normal_distribution<double> position(0.0, 0.5);
  for (int i = 0; i < n; ++i)
    std::fprintf(file, "%.6e,%.6e,%.6e,0,0,0,%.6e\n", position(random), position(random),
                 position(random), 1.0 / n);
  std::fclose(file);
  // The next snapshot for frames between the two: every particle a little further out.
  fs::copy_file(runOf(n) + "/initial_conditions.csv", runOf(n) + "/iteration_1.csv");
  file = std::fopen((runOf(n) + "/iteration_2.csv").c_str(), "w");
  std::mt19937 again(777u + static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i)
    std::fprintf(file, "%.6e,%.6e,%.6e,0.1,0,0,%.6e\n", 1.05 * position(again),
                 1.05 * position(again), 1.05 * position(again), 1.0 / n);
  std::fclose(file);
}

void useRun(int n) {
  resetViewerState();
  runFolder = runOf(n);
  particleCount = n;
  iterationCount = 1;
  playing = 1;
}

// One frame as the viewer draws it, then swapped.
void plainFrame() {
  beginFrame();
  drawFrame(*shaders.circle, *shaders.instancing, *shaders.text);
  glfwSwapBuffers(window);
  glfwPollEvents();
  finishFrame();
}

// The same frame as --record makes it: read back before the swap and written as a PNG.
void recordedFrame(Recording& recording) {
  beginFrame();
  drawFrame(*shaders.circle, *shaders.instancing, *shaders.text);
  std::string error;
  if (!recordFrame(recording, readFramebuffer(800, 600), &error)) {
    std::fprintf(stderr, "bench_record: %s\n", error.c_str());
    std::abort();
  }
  glfwSwapBuffers(window);
  glfwPollEvents();
  finishFrame();
}

Recording framesInto(const std::string& name) {
  Recording recording;
  recording.frameFolder = (workFolder / name).string();
  recording.force = true;  // frame numbers start again with each benchmark run
  fs::create_directories(recording.frameFolder);
  return recording;
}

void BM_Frame(benchmark::State& state) {
  useRun(static_cast<int>(state.range(0)));
  for (auto _ : state) plainFrame();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RecordedFrame(benchmark::State& state) {
  useRun(static_cast<int>(state.range(0)));
  Recording recording = framesInto("frames_" + std::to_string(state.range(0)));
  for (auto _ : state) recordedFrame(recording);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Plain and recorded frames alternate, so that both rates come from the same moments.
void BM_RecordedVsPlain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useRun(n);
  Recording recording = framesInto("paired_" + std::to_string(n));
  Rounds rounds;
  rounds.ratio("recorded_over_plain", {"recorded"}, {"plain"});
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      rounds.time("plain", plainFrame);
      rounds.time("recorded", [&] { recordedFrame(recording); });
      rounds.endRound();
    }
  }
  rounds.report(state);
  state.counters["plain_fps"] = 1000.0 / state.counters["plain_ms"];
  state.counters["recorded_fps"] = 1000.0 / state.counters["recorded_ms"];
}

// A recorded frame of --size 1920x1080: drawn off-screen with the recording's HUD (its
// census taken first, no frame rate), resolved, read back and written as a PNG.
void offscreenFrame(Recording& recording, const OffscreenTarget& target) {
  windowWidth = static_cast<unsigned int>(target.width);
  windowHeight = static_cast<unsigned int>(target.height);
  bindOffscreenTarget(target);
  beginFrame();
  drawFrame(*shaders.circle, *shaders.instancing, *shaders.text);
  std::string error;
  if (!recordFrame(recording, readOffscreenTarget(target), &error)) {
    std::fprintf(stderr, "bench_record: %s\n", error.c_str());
    std::abort();
  }
  glfwSwapBuffers(window);
  glfwPollEvents();
  finishFrame();
}

// 1080p frames against the window's 800 x 600 ones, both recorded as PNG files, in
// rounds; with range(1) 1 every 1080p frame lies between two snapshots (interpolated).
void BM_Recorded1080pVsWindow(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useRun(n);
  recordingFrames = 1;
  if (state.range(1) == 1) {
    iterationCount = 2;  // the run has a second snapshot, its iteration_2.csv
    interpolation = 1;
    interpolationFrames = 4;
  }
  OffscreenTarget target;
  if (!makeOffscreenTarget(1920, 1080, &target)) {
    state.SkipWithError("no off-screen framebuffer of 1920 x 1080");
    return;
  }
  Recording large = framesInto("large_" + std::to_string(n) + "_" + std::to_string(state.range(1)));
  Recording small = framesInto("small_" + std::to_string(n));
  Rounds rounds;
  rounds.ratio("1080p_over_window", {"1080p"}, {"window"});
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      interpolationStep = state.range(1) == 1 ? 1 + i % 3 : 0;
      rounds.time("1080p", [&] { offscreenFrame(large, target); });
      interpolationStep = 0;
      deleteOffscreenTarget(&target);  // back to the window's framebuffer for the other
      windowWidth = 800;
      windowHeight = 600;
      glViewport(0, 0, 800, 600);
      rounds.time("window", [&] { recordedFrame(small); });
      if (!makeOffscreenTarget(1920, 1080, &target)) std::abort();
      rounds.endRound();
    }
  }
  deleteOffscreenTarget(&target);
  glViewport(0, 0, 800, 600);
  recordingFrames = 0;
  rounds.report(state);
}

bool openWindow() {
  if (!glfwInit()) return false;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_SAMPLES, 2);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  window = glfwCreateWindow(800, 600, "bench_record", nullptr, nullptr);
  if (window == nullptr) return false;
  glfwMakeContextCurrent(window);
  if (gladLoadGL(glfwGetProcAddress) == 0) return false;
  glfwSwapInterval(0);  // as a recording runs: no display pacing
  glViewport(0, 0, 800, 600);
  setFixedGlState();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!openWindow()) {
    std::fprintf(stderr, "bench_record: no GL 3.3 core context (run under xvfb-run)\n");
    return 1;
  }
  const TempFolder temp("bench-record");
  if (!temp.made()) return 1;
  workFolder = temp.path();
  for (int n : kSizes) writeRun(n);
  loadViewerShaders(&shaders);

  for (int n : kSizes) {
    benchmark::RegisterBenchmark("BM_Frame", BM_Frame)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_RecordedFrame", BM_RecordedFrame)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (int n : kSizes)
    benchmark::RegisterBenchmark("BM_RecordedVsPlain", BM_RecordedVsPlain)
        ->Arg(n)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  for (const int between : {0, 1})
    benchmark::RegisterBenchmark("BM_Recorded1080pVsWindow", BM_Recorded1080pVsWindow)
        ->Args({100000, between})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  shaders = ViewerShaders();
  glfwTerminate();
  return 0;
}
