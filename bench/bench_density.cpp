// Colouring and the density picture at 1M particles: the smoothing lengths of a new
// snapshot on all cores on four clouds (checked against a search of every pair on a
// sample), in paired rounds beside nanoflann's k-d tree on the same cores; and in paired
// rounds a paused point-mode frame beside the same frame coloured by speed and beside a
// paused density frame (smoothing lengths kept); the frame that shows a new snapshot in the
// density picture, its lengths and masses worked out in the frame beside brought by the
// read ahead.
// Run under xvfb-run.
#include "HiddenWindow.h"
#include "Rounds.h"
#include "app/FrameLoop.h"
#include "app/Quantities.h"
#include "app/RunData.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "data/ColourRange.h"
#include "data/SmoothingLengths.h"
#include "data/SnapshotCache.h"
#include "data/WorkerPool.h"
#include "render/DensitySplat.h"
#include "render/Gl.h"
#include "render/ParticleColours.h"
#include "render/Particles.h"
#include "render/Shader.h"
#include "support/Clouds.h"
#include "support/TempFolder.h"
#include "tools/sim/InitialConditions.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <nanoflann.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kParticles = 1000000;
constexpr int kNeighbours = 32;
constexpr int kChecked = 200;  // particles checked against every pair

const Cloud& millionCloud() {
  static const Cloud cloud = [] {
    const float centre[3] = {0, 0, 0};
    return plummerCloud(kParticles, 1.0, 1.0, centre, 1);
  }();
  return cloud;
}

// A run's own scene from astrolume-sim's generator, as float records.
Cloud sceneCloud(Scene scene) {
  const Particles p = makeScene(scene, kParticles, 1);
  Cloud cloud;
  for (std::size_t i = 0; i < p.size(); ++i) {
    cloud.positions.insert(
        cloud.positions.end(),
        {static_cast<float>(p.x[i]), static_cast<float>(p.y[i]), static_cast<float>(p.z[i])});
    cloud.masses.push_back(static_cast<float>(p.m[i]));
  }
  return cloud;
}

// Strongly clustered: 250 small clusters of widths over a decade in a box 100 wide, and
// a tenth of the particles spread through the box.
Cloud clusteredCloud() {
  Cloud cloud = uniformCube(kParticles / 10, 0.1, 100.0, 3);
  std::mt19937_64 engine(4);
  const int clusters = 250, each = (kParticles - kParticles / 10) / clusters;
  for (int c = 0; c < clusters; ++c) {
    const float centre[3] = {static_cast<float>((uniformDraw(engine) - 0.5) * 90),
                             static_cast<float>((uniformDraw(engine) - 0.5) * 90),
                             static_cast<float>((uniformDraw(engine) - 0.5) * 90)};
    cloud.append(plummerCloud(each, 0.9 / clusters, 0.01 + 0.1 * uniformDraw(engine), centre,
                              10 + static_cast<std::uint64_t>(c)));
  }
  return cloud;
}

const Cloud& knnCloud(int which) {
  switch (which) {
    case 1: {
      static const Cloud plummer = sceneCloud(Scene::plummer);
      return plummer;
    }
    case 2: {
      static const Cloud collision = sceneCloud(Scene::collision);
      return collision;
    }
    case 3: {
      static const Cloud clustered = clusteredCloud();
      return clustered;
    }
    default: return millionCloud();
  }
}

// The same lengths with nanoflann 1.4.3 (one-thread build, queries shared out over as
// many threads as ours, in the tree's order): the library's figure beside ours.
struct FlannCloud {
  const float* points;
  std::size_t count;
  std::size_t kdtree_get_point_count() const { return count; }
  float kdtree_get_pt(std::size_t i, std::size_t d) const { return points[3 * i + d]; }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};
using FlannTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, FlannCloud>, FlannCloud,
                                        3, std::uint32_t>;

std::vector<float> flannLengths(const Cloud& cloud, int neighbours) {
  const FlannCloud data{cloud.positions.data(), cloud.masses.size()};
  const FlannTree tree(3, data, nanoflann::KDTreeSingleIndexAdaptorParams(16));
  std::vector<float> lengths(data.count);
  const std::size_t asked = static_cast<std::size_t>(neighbours) + 1;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::vector<std::uint32_t> found(asked);
    std::vector<float> squared(asked);
    for (std::size_t from; (from = next.fetch_add(4096)) < data.count;)
      for (std::size_t n = from; n < std::min(data.count, from + 4096); ++n) {
        const std::uint32_t i = tree.vAcc[n];
        tree.knnSearch(&cloud.positions[3 * static_cast<std::size_t>(i)], asked, found.data(),
                       squared.data());
        lengths[i] = std::sqrt(squared[asked - 1]);
      }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < workerCount(); ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return lengths;
}

constexpr int kKnnRounds = 5;

// Smoothing lengths of a new snapshot at 1M on all cores; argument: the cloud (0 the quiet
// Plummer start of the frame benchmarks, 1 and 2 astrolume-sim's plummer and collision
// scenes, 3 the clustered set).
void BM_SmoothingLengths(benchmark::State& state) {
  const Cloud& cloud = knnCloud(static_cast<int>(state.range(0)));
  std::vector<float> lengths, flann;
  Rounds rounds;
  rounds.ratio("ours_over_nanoflann", {"ours"}, {"nanoflann"});
  for (auto _ : state) {
    for (int round = 0; round < kKnnRounds; ++round) {
      rounds.time("ours", [&] {
        lengths = smoothingLengths(cloud.positions.data(), cloud.count(), kNeighbours);
      });
      rounds.time("nanoflann", [&] { flann = flannLengths(cloud, kNeighbours); });
      rounds.endRound();
    }
  }
  double worst = 0;
  int differ = 0;
  for (int i = 0; i < kChecked; ++i) {
    const int at = static_cast<int>((static_cast<long>(i) * 7919 * 104729) % cloud.count());
    const float exact =
        bruteForceSmoothingLength(cloud.positions.data(), cloud.count(), kNeighbours, at);
    worst = std::max(worst, std::fabs(static_cast<double>(lengths[at]) - exact) / exact);
    differ += lengths[at] != flann[at];
  }
  rounds.report(state);
  state.counters["cores"] = workerCount();
  state.counters["sample_worst_relative_error"] = worst;
  state.counters["sample_unlike_nanoflann"] = differ;
}
BENCHMARK(BM_SmoothingLengths)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

namespace fs = std::filesystem;

constexpr int kRounds = 15;

// The cloud as the initial conditions of a run folder, with velocities that give speeds
// over a decade.
void writeRun(const fs::path& folder, const Cloud& cloud) {
  fs::create_directories(folder);
  std::FILE* file = std::fopen((folder / "initial_conditions.csv").c_str(), "w");
  for (int i = 0; i < cloud.count(); ++i) {
    const float* p = &cloud.positions[3 * static_cast<std::size_t>(i)];
    const float speed = 0.1f + static_cast<float>(i % 1000) * 1e-3f;
    std::fprintf(file, "%.8g,%.8g,%.8g,%.8g,0,0,%.8g\n", p[0], p[1], p[2], speed, cloud.masses[i]);
  }
  std::fclose(file);
}

void finish() {
  glFinish();
  glfwPollEvents();
}

void BM_ColourAndDensityFramesVsPointFrame(benchmark::State& state) {
  GLFWwindow* window = openHiddenWindow("bench_density");
  if (window == nullptr) {
    state.SkipWithError("no GL context");
    return;
  }
  const TempFolder temp("bench-density");
  const fs::path work = temp.path();
  const Cloud& cloud = millionCloud();
  writeRun(work / "run", cloud);
  const fs::path shaders = fs::path(__FILE__).parent_path().parent_path() / "shaders";
  Shader instancing((shaders / "instancing.vs").c_str(), (shaders / "instancing.fs").c_str());
  Shader splat((shaders / "splat.vs").c_str(), (shaders / "splat.fs").c_str());
  Shader picture((shaders / "density.vs").c_str(), (shaders / "density.fs").c_str());
  resetViewerState();
  std::snprintf(dataFolder, sizeof dataFolder, "%s", (work / "run").c_str());
  particleCount = cloud.count();
  iterationCount = 1;
  starIndex = sparkleIndex = particleCount;  // no highlight
  pointMode = 1;
  pointSize = 0.3f;

  std::vector<float> speeds(static_cast<std::size_t>(cloud.count()));
  for (int i = 0; i < cloud.count(); ++i) speeds[i] = 0.1f + static_cast<float>(i % 1000) * 1e-3f;
  ParticleValues values;
  values.values = speeds.data();
  values.count = cloud.count();
  values.version = 1;
  values.range = percentileRange(speeds.data(), speeds.size(), ColourScale::linear);
  const std::vector<float> supports =
      smoothingLengths(cloud.positions.data(), cloud.count(), kNeighbours);
  SplatParticles particles{cloud.positions.data(), cloud.masses.data(), supports.data(),
                           cloud.count(), 1};
  const float area = pixelAreaAt(projectionMatrix(), 600, orbitRadius);
  const ColourRange sigma{1e-3f, 1e3f, ColourScale::log};

  const auto pointFrame = [&] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    innerCount = outerCount = 0;
    drawParticles(instancing, particleDraw(loadKeptSnapshot()));
    finish();
  };
  const auto densityFrame = [&] {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    innerCount = outerCount = 0;
    loadKeptSnapshot();  // the census, as the viewer's frame takes it
    splatDensity(splat, particles, viewMatrix(), projectionMatrix(), 800, 600);
    drawDensityPicture(picture, sigma, area, ColourMapName::viridis);
    finish();
  };
  // Until the kept snapshot is reused (its file a second old), and every buffer filled.
  for (int frame = 0; frame < 200; ++frame) {
    const std::uint64_t reads = loadKeptSnapshot().readCount;
    pointFrame();
    if (loadKeptSnapshot().readCount == reads) break;
    usleep(20000);
  }
  useParticleValues(&values);
  pointFrame();
  useParticleValues(nullptr);
  densityFrame();

  Rounds rounds;
  rounds.ratio("speed_over_points", {"speed"}, {"points"});
  rounds.ratio("density_over_points", {"density"}, {"points"});
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      rounds.time("points", pointFrame);
      useParticleValues(&values);
      rounds.time("speed", pointFrame);
      useParticleValues(nullptr);
      rounds.time("density", densityFrame);
      rounds.endRound();
    }
  }
  rounds.report(state);
  glfwDestroyWindow(window);
}
BENCHMARK(BM_ColourAndDensityFramesVsPointFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// What the density frame's parts cost, in paired rounds on the same cloud and camera: the
// splat at several per-level caps (particles sorted once per cap), the sorting and upload
// of a new snapshot, the same particles with supports under a pixel (the cost of the
// particles alone, with no fill), and the log-density picture pass.
void BM_DensitySplatParts(benchmark::State& state) {
  GLFWwindow* window = openHiddenWindow("bench_density_parts");
  if (window == nullptr) {
    state.SkipWithError("no GL context");
    return;
  }
  const fs::path shaders = fs::path(__FILE__).parent_path().parent_path() / "shaders";
  Shader splat((shaders / "splat.vs").c_str(), (shaders / "splat.fs").c_str());
  Shader picture((shaders / "density.vs").c_str(), (shaders / "density.fs").c_str());
  resetViewerState();
  const Cloud& cloud = millionCloud();
  const std::vector<float> supports =
      smoothingLengths(cloud.positions.data(), cloud.count(), kNeighbours);
  const std::vector<float> tiny(supports.size(), 1e-6f);
  std::uint64_t version = 1;
  SplatParticles particles{cloud.positions.data(), cloud.masses.data(), supports.data(),
                           cloud.count(), version};
  SplatParticles subPixel{cloud.positions.data(), cloud.masses.data(), tiny.data(), cloud.count(),
                          0};
  const glm::mat4 view = viewMatrix(), projection = projectionMatrix();
  const float area = pixelAreaAt(projection, 600, orbitRadius);
  const ColourRange sigma{1e-3f, 1e3f, ColourScale::log};
  const float caps[] = {4, 5, 6, 8};

  Rounds rounds;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (const float cap : caps) {
        splatDensity(splat, particles, view, projection, 800, 600, cap);  // sorted for cap
        rounds.time("splat_cap" + std::to_string(cap).substr(0, 3), [&] {
          splatDensity(splat, particles, view, projection, 800, 600, cap);
          finish();
        });
      }
      particles.version = ++version;
      rounds.time("sort_upload_splat", [&] {
        splatDensity(splat, particles, view, projection, 800, 600);
        finish();
      });
      subPixel.version = ++version;
      splatDensity(splat, subPixel, view, projection, 800, 600);
      rounds.time("sub_pixel_splat", [&] {
        splatDensity(splat, subPixel, view, projection, 800, 600);
        finish();
      });
      rounds.time("picture", [&] {
        drawDensityPicture(picture, sigma, area, ColourMapName::viridis);
        finish();
      });
      particles.version = ++version;
      rounds.endRound();
    }
  }
  rounds.report(state);
  glfwDestroyWindow(window);
}
BENCHMARK(BM_DensitySplatParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The frame that shows a new snapshot in the density picture, as playback draws it: the
// previous frame asked for the read ahead, a snapshot interval went by, and this frame
// loads, colours and splats. In paired rounds: the smoothing lengths searched for and the
// masses read in the frame (the read ahead brings positions alone) beside both brought by
// the read ahead. The run alternates between two snapshots that differ in their spacing.
constexpr double kSnapshotIntervalS = 2.5;  // longer than the read and the search take here
constexpr int kNewSnapshotRounds = 6;

void BM_NewSnapshotDensityFrame(benchmark::State& state) {
  GLFWwindow* window = openHiddenWindow("bench_density_new_snapshot");
  if (window == nullptr) {
    state.SkipWithError("no GL context");
    return;
  }
  const TempFolder temp("bench-density-new");
  const fs::path work = temp.path();
  Cloud cloud = millionCloud();
  writeRun(work / "run", cloud);
  for (float& x : cloud.positions) x *= 0.5f;
  writeRun(work / "half", cloud);
  fs::rename(work / "half" / "initial_conditions.csv", work / "run" / "iteration_2.csv");
  resetViewerState();
  assetFolder = fs::path(__FILE__).parent_path().parent_path().string();
  std::snprintf(dataFolder, sizeof dataFolder, "%s", (work / "run").c_str());
  particleCount = cloud.count();
  iterationCount = 2;
  densityPicture = 1;
  sleep(2);  // files a second old: their reads are settled, and a read ahead is taken

  const auto frameOf = [&](int iteration) {
    currentIteration = iteration;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    innerCount = outerCount = 0;
    const KeptSnapshot shown = loadShownSnapshot();
    prepareQuantities(shown);
    drawDensityFrame(shown);
    finish();
  };
  int shown = 1;
  frameOf(shown);  // shaders built, first lengths searched

  Rounds rounds;
  rounds.ratio("read_ahead_over_in_frame", {"read_ahead"}, {"in_frame"});
  for (auto _ : state) {
    for (int round = 0; round < kNewSnapshotRounds; ++round) {
      for (const bool ahead : {false, true}) {
        const int next = 3 - shown;
        prefetchSnapshot(snapshotPath(next).text, particleCount, nullptr,
                         ahead ? neighbourCount : 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(kSnapshotIntervalS));
        rounds.time(ahead ? "read_ahead" : "in_frame", [&] { frameOf(next); });
        shown = next;
      }
      rounds.endRound();
    }
  }
  rounds.report(state);
  state.counters["cores"] = workerCount();
  forgetKeptSnapshot();
  glfwDestroyWindow(window);
}
BENCHMARK(BM_NewSnapshotDensityFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
