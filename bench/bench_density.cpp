// Colouring and the density picture at 1M particles: the smoothing lengths of a new
// snapshot on all cores (checked against a search of every pair on a sample), and in
// paired rounds a paused point-mode frame beside the same frame coloured by speed and
// beside a paused density frame (smoothing lengths kept). Run under xvfb-run.
#include "HiddenWindow.h"
#include "Rounds.h"
#include "app/FrameLoop.h"
#include "app/RunData.h"
#include "app/ViewerCamera.h"
#include "app/ViewerState.h"
#include "data/ColourRange.h"
#include "data/SmoothingLengths.h"
#include "data/SnapshotCache.h"
#include "render/DensitySplat.h"
#include "render/Gl.h"
#include "render/ParticleColours.h"
#include "render/Particles.h"
#include "render/Shader.h"
#include "support/Clouds.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

void BM_SmoothingLengths(benchmark::State& state) {
  const Cloud& cloud = millionCloud();
  std::vector<float> lengths;
  for (auto _ : state) {
    lengths = smoothingLengths(cloud.positions.data(), cloud.count(), kNeighbours);
    benchmark::DoNotOptimize(lengths.data());
  }
  double worst = 0;
  for (int i = 0; i < kChecked; ++i) {
    const int at = static_cast<int>((static_cast<long>(i) * 7919 * 104729) % kParticles);
    const float exact =
        bruteForceSmoothingLength(cloud.positions.data(), cloud.count(), kNeighbours, at);
    worst = std::max(worst, std::fabs(static_cast<double>(lengths[at]) - exact) / exact);
  }
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.counters["sample_worst_relative_error"] = worst;
}
BENCHMARK(BM_SmoothingLengths)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
  const float caps[] = {1.5f, 2, 3, 4, 8};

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

}  // namespace

BENCHMARK_MAIN();
