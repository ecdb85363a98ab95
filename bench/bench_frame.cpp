// Frame cost of the particle renderer in a hidden window: a whole frame (load, upload,
// draw, finish) at 10k, 100k and 1M particles, point and star mode, paused (the same
// unchanged file every frame) and playing (another file every frame), beside its
// floors measured in the same run: the snapshot load with its census alone, the read +
// memchr of the file, and bare draws of the same points with a trivial shader and
// buffers uploaded once (instanced as the star mesh and the old point mode draw, and
// plain, also with its buffer uploaded each frame), and a playback frame as the viewer
// runs it, its snapshot read ahead during the frame before. Also the plain frame (objects made and
// deleted per call, positions copied through a heap block) that the kept buffers replace, the
// frames and their floors in alternating rounds for their ratios, and the peak memory of a
// 1M-particle frame. Run under xvfb-run.
#include "HiddenWindow.h"
#include "ReadFloor.h"
#include "Rounds.h"
#include "app/FrameLoop.h"
#include "app/RunData.h"
#include "app/Viewer.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "data/Snapshot.h"
#include "data/SnapshotCache.h"
#include "data/scan/Kernels.h"
#include "render/Gl.h"
#include "render/Particles.h"
#include "render/Shader.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <glm/gtc/type_ptr.hpp>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSizes[] = {10000, 100000, 1000000};
constexpr float kPointModeSize = 0.3f;  // key 1
constexpr float kStarModeSize = 1.0f;   // key 3

GLFWwindow* window = nullptr;
fs::path workFolder;
std::unique_ptr<Shader> instancingShader;

// Run folder "run_<n>" holding an initial-conditions file of n Plummer-sphere rows.
std::string runFolder(int n) { return "run_" + std::to_string(n); }

// Snapshots of the played run: the frames of a playback cycle through them.
constexpr int kPlayedSnapshots = 4;

// The initial conditions and iterations 2 .. kPlayedSnapshots of run folder n: the same
// rows in every file, so that playback can read another file on every frame.
std::string snapshotFile(int n, int iteration) {
  return (workFolder / runFolder(n) /
          (iteration == 1 ? "initial_conditions.csv"
                          : "iteration_" + std::to_string(iteration) + ".csv"))
      .string();
}

void writePlummerSnapshot(int n) {
  fs::create_directory(workFolder / runFolder(n));
  for (int iteration : {1, 2}) {
    std::FILE* file = std::fopen(snapshotFile(n, iteration).c_str(), "w");
    std::mt19937 random(12345u + static_cast<unsigned>(n));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
      // Plummer radius from the cumulative mass, an isotropic direction.
      const double m = 0.001 + 0.998 * uniform(random);
      const double r = 1.0 / std::sqrt(std::pow(m, -2.0 / 3.0) - 1.0);
      const double z = 2.0 * uniform(random) - 1.0;
      const double phi = 2.0 * M_PI * uniform(random);
      const double s = std::sqrt(1.0 - z * z);
      std::fprintf(file, "%.8g,%.8g,%.8g,%.8g,%.8g,%.8g,%.8g\n", r * s * std::cos(phi),
                   r * s * std::sin(phi), r * z, 0.3 * uniform(random) - 0.15,
                   0.3 * uniform(random) - 0.15, 0.3 * uniform(random) - 0.15, 1.0 / n);
    }
    std::fclose(file);
  }
  // The played run's other files are copies (not links: each is a file of its own).
  for (int iteration = 3; iteration <= kPlayedSnapshots; ++iteration)
    fs::copy_file(snapshotFile(n, 2), snapshotFile(n, iteration),
                  fs::copy_options::overwrite_existing);
}

// Points the viewer's state at the snapshot of n particles.
void useSnapshot(int n) {
  resetViewerState();
  std::snprintf(dataFolder, sizeof(dataFolder), "%s", runFolder(n).c_str());
  particleCount = n;
  iterationCount = 2;
  starIndex = sparkleIndex = n;  // no highlight
}

void setStyle(bool stars) {
  pointMode = stars ? 0 : 1;
  pointSize = stars ? kStarModeSize : kPointModeSize;
}

void finishFrame() {
  glFinish();
  glfwPollEvents();
}

void oneViewerFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  innerCount = outerCount = 0;
  drawParticles(*instancingShader, particleDraw(loadKeptSnapshot()));
  finishFrame();
}

// Frames until the viewer reuses the snapshot it keeps (its file's last change is a
// second old), so that the next frames measure a paused view.
void settleKeptSnapshot() {
  for (int frame = 0; frame < 1000; ++frame) {
    const std::uint64_t reads = loadKeptSnapshot().readCount;
    oneViewerFrame();
    if (loadKeptSnapshot().readCount == reads) return;
    usleep(20000);
  }
}

// A frame of playback: the other of the two files, never the one the viewer keeps.
void onePlaybackFrame() {
  currentIteration = currentIteration == 1 ? 2 : 1;
  oneViewerFrame();
}

// A playback frame in the order of the viewer's frame: the next snapshot of the cycle,
// taken from the read ahead when that read holds, its census, then the read ahead of the
// one after, which runs while this one is drawn.
bool frameReadAhead = false;  // whether the last playback frame took the read ahead

void oneViewerPlaybackFrame() {
  currentIteration = currentIteration % kPlayedSnapshots + 1;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  innerCount = outerCount = 0;
  const KeptSnapshot shown = loadKeptSnapshot();
  frameReadAhead = shown.prefetched;
  prefetchNextSnapshot();
  drawParticles(*instancingShader, particleDraw(shown));
  finishFrame();
}

// The third snapshot of a cycle played from the first, timed: the frames before it set
// the direction and start its read ahead, as a steady playback does. Returns whether
// the timed frame took that read.
bool timeViewerPlaybackFrame(Rounds& rounds, const char* name) {
  const int shownBefore = iterationCount;
  iterationCount = kPlayedSnapshots;
  currentIteration = 0;
  oneViewerPlaybackFrame();
  oneViewerPlaybackFrame();
  rounds.time(name, oneViewerPlaybackFrame);
  const bool taken = frameReadAhead;
  iterationCount = shownBefore;
  currentIteration = 1;
  return taken;
}

void viewerFrame(benchmark::State& state, bool stars, bool playing) {
  const int n = static_cast<int>(state.range(0));
  useSnapshot(n);
  setStyle(stars);
  if (!playing) settleKeptSnapshot();
  const std::uint64_t reads = loadKeptSnapshot().readCount;
  for (auto _ : state) playing ? onePlaybackFrame() : oneViewerFrame();
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["inner"] = innerCount;
  if (!playing && loadKeptSnapshot().readCount != reads)
    state.SkipWithError("the paused frames read the file");
}

void BM_Frame_Points(benchmark::State& state) { viewerFrame(state, false, false); }
void BM_Frame_Stars(benchmark::State& state) { viewerFrame(state, true, false); }
void BM_FramePlayback_Points(benchmark::State& state) { viewerFrame(state, false, true); }
void BM_FramePlayback_Stars(benchmark::State& state) { viewerFrame(state, true, true); }

void loadCensus(float* positions) {
  innerCount = outerCount = 0;
  benchmark::DoNotOptimize(loadSnapshotInto(positions));
  benchmark::ClobberMemory();
}

void BM_LoadCensus(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useSnapshot(n);
  std::vector<float> positions(static_cast<size_t>(3) * n);
  for (auto _ : state) loadCensus(positions.data());
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(
      state.iterations() *
      static_cast<int64_t>(fs::file_size(workFolder / runFolder(n) / "initial_conditions.csv")));
}

// Trivial program: the same placement and point size, a constant colour.
const char* const kBareVertex = R"(#version 330 core
layout (location = 0) in vec3 aOffset;
layout (location = 1) in vec3 aPos;
uniform mat4 view;
uniform mat4 projection;
uniform float scale;
uniform float pixels;
void main() {
    gl_Position = projection * view * vec4(aPos + aOffset * scale, 1.0);
    gl_PointSize = pixels;
}
)";
const char* const kBareFragment = R"(#version 330 core
out vec4 colour;
void main() { colour = vec4(1.0); }
)";

GLuint bareProgram() {
  static GLuint program = 0;
  if (program != 0) return program;
  auto stage = [](GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
  };
  program = glCreateProgram();
  glAttachShader(program, stage(GL_VERTEX_SHADER, kBareVertex));
  glAttachShader(program, stage(GL_FRAGMENT_SHADER, kBareFragment));
  glLinkProgram(program);
  return program;
}

// The same points with the trivial program, uploaded once: a vertex array with the mesh
// and the instance positions of the current snapshot, or (plain) the positions alone as
// one vertex a point.
class BareScene {
 public:
  BareScene(int n, bool stars, bool plain = false, bool uploadEachFrame = false)
      : n_(n), meshVertices_(stars ? 91 : 1), plain_(plain), upload_(uploadEachFrame) {
    std::vector<float>& positions = positions_;
    positions.resize(static_cast<size_t>(3) * n);
    loadSnapshotInto(positions.data());
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &mesh_);
    glGenBuffers(1, &instances_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, mesh_);
    const glm::vec3* meshData = stars ? starMesh.data() : pointMesh.data();
    glBufferData(GL_ARRAY_BUFFER, meshVertices_ * 12, meshData, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, instances_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)),
                 positions.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glVertexAttribDivisor(1, plain ? 0 : 1);
    if (plain) glDisableVertexAttribArray(0);  // the offset reads its constant (0, 0, 0)
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  ~BareScene() {
    glDeleteVertexArrays(1, &vao_);
    glDeleteBuffers(1, &mesh_);
    glDeleteBuffers(1, &instances_);
  }
  BareScene(const BareScene&) = delete;
  BareScene& operator=(const BareScene&) = delete;

  void draw() const {
    const GLuint program = bareProgram();
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "view"), 1, GL_FALSE,
                       glm::value_ptr(viewMatrix()));
    glUniformMatrix4fv(glGetUniformLocation(program, "projection"), 1, GL_FALSE,
                       glm::value_ptr(projectionMatrix()));
    // The viewer's centre sprite size at the reference distance, and its star scale.
    glUniform1f(glGetUniformLocation(program, "pixels"), 2.0f + 2.5f * pointSize);
    glUniform1f(glGetUniformLocation(program, "scale"), 14.0f * (1.0f + pointSize));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (upload_) {
      glBindBuffer(GL_ARRAY_BUFFER, instances_);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions_.size() * sizeof(float)),
                   positions_.data(), GL_STREAM_DRAW);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    glBindVertexArray(vao_);
    if (plain_) {
      glVertexAttrib3f(0, 0.0f, 0.0f, 0.0f);
      glDrawArrays(GL_POINTS, 0, n_);
    } else {
      glDrawArraysInstanced(GL_POINTS, 0, meshVertices_, n_);
    }
    glBindVertexArray(0);
    finishFrame();
  }

 private:
  int n_;
  GLsizei meshVertices_;
  bool plain_;
  bool upload_;  // the positions go to the buffer again on every draw
  std::vector<float> positions_;
  GLuint vao_ = 0, mesh_ = 0, instances_ = 0;
};

void bareDraw(benchmark::State& state, bool stars) {
  const int n = static_cast<int>(state.range(0));
  useSnapshot(n);
  setStyle(stars);
  const BareScene scene(n, stars);
  for (auto _ : state) scene.draw();
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_BareDraw_Points(benchmark::State& state) { bareDraw(state, false); }
void BM_BareDraw_Stars(benchmark::State& state) { bareDraw(state, true); }

void BM_BarePlainDraw_Points(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useSnapshot(n);
  setStyle(false);
  const BareScene scene(n, false, true);
  for (auto _ : state) scene.draw();
  state.SetItemsProcessed(state.iterations() * n);
}

// The floors and the frames back to back in each round, in turn order, and the median
// ratios of the rounds: paused_over_bare, a paused frame over the bare instanced draw;
// playing_over_floors, a playback frame over read + memchr and that bare draw;
// frame_over_floors, a playback frame over the load and that bare draw; and for points
// paused_over_clipped, a paused frame over one drawn in the window's own viewport with
// the points out of view left to the rasteriser's clipping, plain_over_bare, the
// bare plain draw over the bare instanced one, and paused_over_plain, a paused frame over
// that bare plain draw; paused_over_uploaded, a paused frame over the bare plain draw
// with its buffer uploaded each frame; and viewer_playing_over_floors, a playback frame
// as the viewer runs it (its snapshot read ahead) over the larger of that uploaded plain
// draw (the bare instanced one for stars) and read + memchr.
void frameVsFloors(benchmark::State& state, bool stars) {
  const int n = static_cast<int>(state.range(0));
  useSnapshot(n);
  setStyle(stars);
  std::vector<float> positions(static_cast<size_t>(3) * n);
  const BareScene scene(n, stars);
  const std::unique_ptr<BareScene> plainScene =
      stars ? nullptr : std::make_unique<BareScene>(n, false, true);
  const std::unique_ptr<BareScene> uploadedScene =
      stars ? nullptr : std::make_unique<BareScene>(n, false, true, true);
  WholeFileBuffer buffer(static_cast<long>(fs::file_size(snapshotFile(n, 1))));
  Rounds rounds;
  rounds.ratio("paused_over_bare", {"paused"}, {"bare"});
  rounds.ratio("playing_over_floors", {"playing"}, {"memchr", "bare"});
  rounds.ratio("frame_over_floors", {"playing"}, {"load", "bare"});
  if (!stars) {
    rounds.ratio("paused_over_clipped", {"paused"}, {"clipped"});
    rounds.ratio("plain_over_bare", {"plain"}, {"bare"});
    rounds.ratio("paused_over_plain", {"paused"}, {"plain"});
    rounds.ratio("paused_over_uploaded", {"paused"}, {"uploaded"});
  }
  rounds.ratioToLargest("viewer_playing_over_floors", {"viewer_playing"},
                        {stars ? "bare" : "uploaded", "memchr"});
  settleKeptSnapshot();
  const int pieces = stars ? 6 : 9;
  int turn = 0;
  int readAhead = 0;  // timed viewer playback frames that took the read ahead
  for (auto _ : state) {
    for (int k = 0; k < pieces; ++k) {
      switch ((turn + k) % pieces) {
        case 0: rounds.time("load", [&] { loadCensus(positions.data()); }); break;
        case 1:
          rounds.time("memchr", [&] { readMemchr(snapshotFile(n, currentIteration), buffer); });
          break;
        case 2: rounds.time("bare", [&] { scene.draw(); }); break;
        case 3:
          currentIteration = 1;
          oneViewerFrame();  // reads the file the paused frame keeps
          rounds.time("paused", oneViewerFrame);
          break;
        case 4: rounds.time("playing", onePlaybackFrame); break;
        case 5: readAhead += timeViewerPlaybackFrame(rounds, "viewer_playing") ? 1 : 0; break;
        case 6:
          currentIteration = 1;
          useViewportDoubling(false);
          oneViewerFrame();
          rounds.time("clipped", oneViewerFrame);
          useViewportDoubling(true);
          break;
        case 7: rounds.time("plain", [&] { plainScene->draw(); }); break;
        default: rounds.time("uploaded", [&] { uploadedScene->draw(); }); break;
      }
    }
    rounds.endRound();
    turn = (turn + 1) % pieces;
  }
  rounds.report(state);
  state.counters["read_ahead_taken"] = static_cast<double>(readAhead) / state.iterations();
}

void BM_FrameVsFloors_Points(benchmark::State& state) { frameVsFloors(state, false); }
void BM_FrameVsFloors_Stars(benchmark::State& state) { frameVsFloors(state, true); }

// The per-call way: a heap block from loadSnapshot, three objects made, filled by copy,
// drawn and deleted every frame.
void BM_FramePerCallObjects_Points(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  useSnapshot(n);
  setStyle(false);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    innerCount = outerCount = 0;
    float* positions = loadSnapshot();
    GLuint instances = 0, vao = 0, mesh = 0;
    glGenBuffers(1, &instances);
    glBindBuffer(GL_ARRAY_BUFFER, instances);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * 12, positions, GL_STATIC_DRAW);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &mesh);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh);
    glBufferData(GL_ARRAY_BUFFER, 12, pointMesh.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, instances);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribDivisor(1, 1);
    std::free(positions);
    instancingShader->activate();
    instancingShader->setMatrix4("view", viewMatrix());
    instancingShader->setMatrix4("projection", projectionMatrix());
    instancingShader->setInt("indexStar", starIndex);
    instancingShader->setInt("sparklingStar", sparkleIndex);
    instancingShader->setFloat("sinSparkling", sparklePhase);
    instancingShader->setInt("NUM_PARTICLE", particleCount);
    instancingShader->setInt("numberOfMarkedParticles", markedCount);
    instancingShader->setFloat("pointSize", pointSize);
    instancingShader->setInt("colorMode", colorMode);
    instancingShader->setFloat("viewScale", viewScale);
    glDrawArraysInstanced(GL_POINTS, 0, 1, snapshotRowCount);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &mesh);
    glDeleteBuffers(1, &instances);
    finishFrame();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// kB from a "Name:   123 kB" line of /proc/self/status.
long statusKb(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0 && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

// Peak resident memory that one 1M-particle frame adds, against the file plus 12 bytes a
// particle. Runs first, on its own, with the peak mark reset where the kernel allows it.
void peakMemory(benchmark::State& state, void (*frame)()) {
  const int n = 1000000;
  useSnapshot(n);
  setStyle(false);
  const double fileBytes =
      static_cast<double>(fs::file_size(workFolder / runFolder(n) / "initial_conditions.csv"));
  double peakDelta = 0;
  bool markReset = false;
  for (auto _ : state) {
    // A small frame first, so that the driver's one-off shader builds are not counted.
    state.PauseTiming();
    useSnapshot(kSizes[0]);
    drawParticles(*instancingShader, particleDraw(loadKeptSnapshot()));
    finishFrame();
    useSnapshot(n);
    state.ResumeTiming();
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    markReset = !clear.fail();
    const long idle = markReset ? statusKb("VmRSS") : statusKb("VmHWM");
    frame();
    peakDelta = static_cast<double>(statusKb("VmHWM") - idle) * 1024.0;
  }
  const double budget = fileBytes + 12.0 * n;
  state.counters["peak_MB"] = peakDelta / 1e6;
  state.counters["file+12B_MB"] = budget / 1e6;
  state.counters["ratio"] = peakDelta / budget;
  state.counters["mark_reset"] = markReset ? 1 : 0;
}

void viewerFrame1M() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  drawParticles(*instancingShader, particleDraw(loadKeptSnapshot()));
  finishFrame();
}

// What the driver itself takes to draw 1M points already on the GPU side: a software
// rasteriser keeps every shaded vertex in process memory. The first call only uploads,
// outside the measurement.
void bareDraw1M() {
  // Kept to the end: deleting it after main() would call GL without a context.
  static BareScene* scene = nullptr;
  if (scene == nullptr) {
    useSnapshot(1000000);
    setStyle(false);
    scene = new BareScene(1000000, false);
    return;
  }
  scene->draw();
}

void BM_PeakMemory_Frame1M(benchmark::State& state) { peakMemory(state, viewerFrame1M); }
void BM_PeakMemory_BareDrawOnly1M(benchmark::State& state) {
  bareDraw1M();
  peakMemory(state, bareDraw1M);
}

void registerBenchmarks() {
  benchmark::RegisterBenchmark("BM_PeakMemory_Frame1M", BM_PeakMemory_Frame1M)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PeakMemory_BareDrawOnly1M", BM_PeakMemory_BareDrawOnly1M)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  // ASTROLUME_BENCH_ITERATIONS fixes the frames per benchmark, so that instruction counts
  // (under callgrind, say) of two builds or shader folders can be compared.
  const char* fixed = std::getenv("ASTROLUME_BENCH_ITERATIONS");
  const int iterations = fixed != nullptr ? std::atoi(fixed) : 0;
  for (int n : kSizes) {
    const auto add = [n, iterations](const char* name, void (*fn)(benchmark::State&)) {
      auto* bench = benchmark::RegisterBenchmark(name, fn)
                        ->Arg(n)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
      if (iterations > 0)
        bench->Iterations(iterations);
      else
        bench->MinTime(n >= 1000000 ? 3.0 : 1.0);
    };
    add("BM_LoadCensus", BM_LoadCensus);
    add("BM_BareDraw_Points", BM_BareDraw_Points);
    add("BM_BarePlainDraw_Points", BM_BarePlainDraw_Points);
    add("BM_Frame_Points", BM_Frame_Points);
    add("BM_FramePlayback_Points", BM_FramePlayback_Points);
    add("BM_FramePerCallObjects_Points", BM_FramePerCallObjects_Points);
    add("BM_BareDraw_Stars", BM_BareDraw_Stars);
    add("BM_Frame_Stars", BM_Frame_Stars);
    add("BM_FramePlayback_Stars", BM_FramePlayback_Stars);
  }
  // A round of stars at 1M takes about 25 s with Mesa's software rasteriser. A round of
  // points about 1 s: 21 of them, since the median of 9 paused-frame ratios moved by 10 %.
  const std::pair<const char*, void (*)(benchmark::State&)> paired[] = {
      {"BM_FrameVsFloors_Points", BM_FrameVsFloors_Points},
      {"BM_FrameVsFloors_Stars", BM_FrameVsFloors_Stars}};
  for (const auto& [name, fn] : paired) {
    const bool stars = fn == BM_FrameVsFloors_Stars;
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(1000000)
        ->Iterations(iterations > 0 ? iterations
                     : stars        ? 3
                                    : 21)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* problem = scan::kernelSettingProblem()) {
    std::fprintf(stderr, "bench_frame: %s\n", problem);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  window = openHiddenWindow("bench_frame");
  if (window == nullptr) {
    std::fprintf(stderr, "bench_frame: no GL 3.3 core context (run under xvfb-run)\n");
    return 1;
  }
  const TempFolder temp("bench-frame");
  if (!temp.made()) return 1;
  workFolder = temp.path();
  // ASTROLUME_BENCH_SHADERS names another shader folder, to weigh a variant against these.
  const char* shaders = std::getenv("ASTROLUME_BENCH_SHADERS");
  const fs::path source = fs::path(__FILE__).parent_path().parent_path();
  fs::create_symlink(shaders != nullptr ? fs::absolute(shaders) : source / "shaders",
                     workFolder / "shaders");
  for (int n : kSizes) writePlummerSnapshot(n);
  // A read ahead is taken only from files last changed over a second before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const fs::path previous = fs::current_path();
  fs::current_path(workFolder);
  instancingShader = std::make_unique<Shader>("shaders/instancing.vs", "shaders/instancing.fs");

  registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  instancingShader.reset();
  fs::current_path(previous);
  glfwTerminate();
  return 0;
}
