// Keys V, N, G and O on the real viewer: the particles and the colour bar take the colour
// map's ends for two speeds (in files as people write them too), the range holds across
// snapshots until N refits it, G shows the density picture, and O centres the view on a
// cluster, its rings and its census and follows it as it moves; on HDF5 runs V reaches
// each dataset and gas keeps its own smoothing length in the density picture.
#include "render/ColourMap.h"
#include "support/E2e.h"
#include "support/GadgetWriter.h"
#include "support/HudReader.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace e2e;

namespace {

struct Row {
  float x, y, z, vx, m;
};

std::string rowsOf(const std::vector<Row>& rows) {
  std::string text;
  char line[160];
  for (const Row& r : rows) {
    std::snprintf(line, sizeof line, "%.6g,%.6g,%.6g,%.6g,0,0,%.6g\n", r.x, r.y, r.z, r.vx, r.m);
    text += line;
  }
  return text;
}

// A run whose snapshot k (1 the initial conditions) holds rowsAt(k).
template <typename Rows>
void writeSeries(const WorkDir& dir, int snapshots, Rows rowsAt) {
  dir.write("run/initial_conditions.csv", rowsOf(rowsAt(1)));
  dir.write("run/iteration_1.csv", rowsOf(rowsAt(1)));
  std::string energy = "0,0,0\n";
  for (int k = 2; k <= snapshots; ++k)
    dir.write("run/iteration_" + std::to_string(k) + ".csv", rowsOf(rowsAt(k)));
  for (int k = 1; k <= snapshots; ++k) energy += "0,0,0\n";
  dir.write("run/energy_diagnostics.csv", energy);
}

// The middle of the lit pixels about the 31 x 31 box of the window that holds the most.
PixelPoint densestBox(const Image& image) {
  const int w = image.width, h = image.height, half = 15;
  std::vector<int> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      sum[(y + 1) * (w + 1) + x + 1] = sum[y * (w + 1) + x + 1] + sum[(y + 1) * (w + 1) + x] -
                                       sum[y * (w + 1) + x] + (isLit(image.at(x, y)) ? 1 : 0);
  PixelPoint best{0, 0};
  int most = -1;
  for (int y = half; y + half + 1 <= h; ++y)
    for (int x = half; x + half + 1 <= w; ++x) {
      const int x0 = x - half, y0 = y - half, x1 = x + half + 1, y1 = y + half + 1;
      const int n = sum[y1 * (w + 1) + x1] - sum[y0 * (w + 1) + x1] - sum[y1 * (w + 1) + x0] +
                    sum[y0 * (w + 1) + x0];
      if (n > most) {
        most = n;
        best = {static_cast<double>(x), static_cast<double>(y)};
      }
    }
  // Boxes that hold the whole cluster tie: its middle is where its pixels are.
  const Spot spot = spotOf(
      image, static_cast<int>(best.x) - 2 * half, static_cast<int>(best.y) - 2 * half,
      static_cast<int>(best.x) + 2 * half + 1, static_cast<int>(best.y) + 2 * half + 1, isLit);
  return {spot.x, spot.y};
}

using QuantityKeys = OnScreen;

// Slow particles on the left, fast ones on the right, their speeds times `factor`.
std::vector<Row> twoSpeeds(float factor) {
  std::vector<Row> rows;
  for (int i = 0; i < 6; ++i) {
    rows.push_back({-0.9f + 0.12f * i, 0.25f, 0, 1.0f * factor, 1});
    rows.push_back({0.3f + 0.12f * i, -0.25f, 0, 10.0f * factor, 1});
  }
  return rows;
}

// The brightest pixel of particle i of twoSpeeds.
const std::uint8_t* particleOfTwo(const Image& image, int i) {
  const Row r = twoSpeeds(1)[static_cast<std::size_t>(i)];
  return brightestNear(image, startUpPixel(r.x, r.y, r.z), 2);
}

// The highlight walks through the rows and one particle pulses gold: a particle or two
// of a picture may be white or gold, never the other end of the map. So a family of
// twoSpeeds (the slow ones, 0, or the fast ones, 1) shows a colour when four of its six do.
int showing(const Image& image, int family, const glm::vec3& colour) {
  int n = 0;
  for (int i = family; i < 12; i += 2) n += showsTinted(particleOfTwo(image, i), colour) ? 1 : 0;
  return n;
}

// Colour bar pixels: the bar spans y 100 to 440 of the 800 x 600 text space, whose y runs
// up from the window's bottom.
const std::uint8_t* barAt(const Image& image, float textY) {
  return image.at(777, static_cast<int>(600 - textY));
}
// Whether the bar shows the map there, its bottom at 0 and its top at 1.
bool barShows(const Image& image, float textY, ColourMapName map) {
  return showsTinted(barAt(image, textY), colourMapAt(map, (textY - 100) / 340), 4);
}

TEST_F(QuantityKeys, VColoursBySpeedWithABarAndTheRangeHoldsUntilN) {
  // Snapshot 2 is ten times as fast: past the top of the first snapshot's range.
  writeSeries(dir_, 3, [](int k) { return twoSpeeds(k == 1 ? 1.0f : 10.0f); });
  start();
  const glm::vec3 low = colourMapAt(ColourMapName::viridis, 0),
                  high = colourMapAt(ColourMapName::viridis, 1);
  ASSERT_FALSE(showsTinted(particleOfTwo(shot(), 0), low))
      << "the start-up colours are not the map's";
  ASSERT_TRUE(tap(XK_v, [&] {
    const Image image = shot();
    return barShows(image, 110, ColourMapName::viridis) &&
           barShows(image, 430, ColourMapName::viridis) &&
           !showsTinted(barAt(image, 110), high, 30);
  })) << "no colour bar";
  const Image speeds = shot();
  EXPECT_GE(showing(speeds, 0, low), 4);
  EXPECT_GE(showing(speeds, 1, high), 4);
  EXPECT_EQ(showing(speeds, 0, high), 0);
  EXPECT_EQ(showing(speeds, 1, low), 0);

  // One snapshot on: all ten times faster, so all at the top of the range kept.
  ASSERT_TRUE(tap(XK_period, [&] { return showing(shot(), 0, high) >= 4; }))
      << "the range was refitted by playback";
  EXPECT_GE(showing(shot(), 1, high), 4);
  // N refits it on this snapshot: the two speeds take the two ends again.
  ASSERT_TRUE(tap(XK_n, [&] { return showing(shot(), 0, low) >= 4; }));
  EXPECT_GE(showing(shot(), 1, high), 4);
}

// The files a RUN_FOLDER may hold as people write them, coloured by the speed or the mass
// their columns give: the slow (or light) half at the map's low end, the other half at
// its high end.
TEST(QuantityColumns, ColourBySpeedAndMassOnFilesAsPeopleWriteThem) {
  struct Case {
    const char* what;
    const char* header;  // written before the rows; "" for none
    const char* separator;
    std::vector<const char*> order;  // the quantities of a row in order; "id" an extra one
    std::vector<std::string> options;
    bool byMass;  // the halves differ by mass (speeds equal) rather than by speed
  };
  const Case cases[] = {
      {"NumPy: a # header, spaces, %.18e",
       "# x y z vx vy vz m\n",
       " ",
       {"x", "y", "z", "vx", "vy", "vz", "m"},
       {"--colour", "speed"},
       false},
      {"pandas with tabs",
       "x\ty\tz\tvx\tvy\tvz\tm\n",
       "\t",
       {"x", "y", "z", "vx", "vy", "vz", "m"},
       {"--colour", "speed"},
       false},
      {"an ID first, --columns by number",
       "",
       ", ",
       {"id", "x", "y", "z", "vx", "vy", "vz", "m"},
       {"--colour", "speed", "--columns", "x=2,y=3,z=4,vx=5,vy=6,vz=7,m=8"},
       false},
      {"another order, --columns by the header's names, by mass",
       "mass,id,w,v,u,pz,py,px\n",
       ",",
       {"m", "id", "vz", "vy", "vx", "z", "y", "x"},
       {"--colour", "mass", "--columns", "x=px,y=py,z=pz,vx=u,vy=v,vz=w,m=mass"},
       true},
  };
  const glm::vec3 low = colourMapAt(ColourMapName::viridis, 0),
                  high = colourMapAt(ColourMapName::viridis, 1);
  XServer x;
  ASSERT_TRUE(x.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir dir;
    std::string text = c.header;
    for (const Row& r : twoSpeeds(1)) {
      // By mass: every particle as fast, the fast half ten times as heavy.
      const float vx = c.byMass ? 1.0f : r.vx, m = c.byMass ? r.vx : r.m;
      std::string line;
      for (const char* q : c.order) {
        const std::map<std::string, float> values = {{"x", r.x}, {"y", r.y}, {"z", r.z},
                                                     {"vx", vx}, {"m", m},   {"id", 17.0f}};
        const auto found = values.find(q);
        const float value = found != values.end() ? found->second : 0.0f;
        char field[40];
        std::snprintf(field, sizeof field, "%.18e", value);
        line += (line.empty() ? "" : c.separator) + std::string(field);
      }
      text += line + "\n";
    }
    dir.write("run/initial_conditions.csv", text);
    dir.write("run/iteration_1.csv", text);
    Launch launch;
    launch.arguments = c.options;
    launch.arguments.push_back("run");
    launch.workingFolder = dir.path();
    launch.displayName = x.name();
    Viewer viewer(launch);
    const Window window = drawingWindow(x.display(), viewer.pid());
    ASSERT_NE(window, 0u) << viewer.output() << viewer.errorOutput();
    EXPECT_EQ(viewer.output().rfind("Particles: 12\n", 0), 0u) << viewer.output();
    EXPECT_TRUE(eventually([&] {
      const Image image = screenshot(x.display(), window);
      return showing(image, 0, low) >= 4 && showing(image, 1, high) >= 4;
    })) << "the two halves at the two ends of the map";
    const Image image = screenshot(x.display(), window);
    EXPECT_EQ(showing(image, 0, high), 0);
    EXPECT_EQ(showing(image, 1, low), 0);
    EXPECT_EQ(closeWithEscape(x.display(), viewer), 0);
  }
}

// 3000 particles within 0.04 of (x, 0, 0) in a sparse uniform background of 300.
std::vector<Row> clusterInBackground(unsigned seed, float x) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<Row> rows;
  for (int i = 0; i < 300; ++i)
    rows.push_back({2.0f * unit(random), 1.5f * unit(random), unit(random), 0, 1});
  while (rows.size() < 3300) {
    const float dx = unit(random), dy = unit(random), dz = unit(random);
    if (dx * dx + dy * dy + dz * dz <= 1)
      rows.push_back({x + 0.04f * dx, 0.04f * dy, 0.04f * dz, 0, 1});
  }
  return rows;
}

TEST_F(QuantityKeys, GShowsTheDensityPictureAndOFollowsTheDensestPoint) {
  // A tight cluster that moves right by 0.15 a snapshot, in a sparse uniform background.
  const int snapshots = 4;
  writeSeries(dir_, snapshots, [](int k) {
    return clusterInBackground(5, 0.4f + 0.15f * static_cast<float>(k - 1));
  });
  start();
  // Wait for the start-up picture: the first one seen may not hold the stars yet.
  const PixelPoint cluster = startUpPixel(0.4f, 0, 0);
  PixelPoint before{0, 0};
  EXPECT_TRUE(eventually([&] {
    before = densestBox(shot());
    return std::fabs(before.x - cluster.x) <= 8 && std::fabs(before.y - cluster.y) <= 8;
  })) << "the cluster is not where the start-up view puts it: "
      << before.x << ", " << before.y;
  ASSERT_TRUE(tap(XK_o,
                  [&] {
                    const PixelPoint p = densestBox(shot());
                    return std::fabs(p.x - 400) < 6 && std::fabs(p.y - 300) < 6;
                  }))
      << "the view did not centre on the cluster: it is at " << densestBox(shot()).x << ", "
      << densestBox(shot()).y;
  // Through the snapshots: the cluster stays at the centre while the background moves.
  for (int k = 2; k <= snapshots; ++k) {
    SCOPED_TRACE("snapshot " + std::to_string(k));
    const Image previous = shot();
    ASSERT_TRUE(tap(XK_period, [&] { return shot().rgb != previous.rgb; }));
    const PixelPoint p = densestBox(shot());
    EXPECT_NEAR(p.x, 400, 6);
    EXPECT_NEAR(p.y, 300, 6);
  }
  // O again: back to the origin, where the cluster now lies at x = 0.85.
  ASSERT_TRUE(tap(XK_o, [&] {
    const PixelPoint p = densestBox(shot());
    return std::fabs(p.x - startUpPixel(0.85f, 0, 0).x) < 8;
  }));
  // G: the density picture, brightest on the cluster, the map's lowest colour far from it,
  // and its bar.
  const glm::vec3 high = colourMapAt(ColourMapName::viridis, 1);
  const PixelPoint far = startUpPixel(-1.2f, -1.0f, 0);
  ASSERT_TRUE(tap(XK_g, [&] {
    const Image image = shot();
    return barShows(image, 110, ColourMapName::viridis) &&
           !showsTinted(image.at(static_cast<int>(far.x), static_cast<int>(far.y)), high, 60);
  })) << "no density picture";
  const Image picture = shot();
  const PixelPoint onCluster = startUpPixel(0.85f, 0, 0);
  const std::uint8_t* bright =
      picture.at(static_cast<int>(onCluster.x), static_cast<int>(onCluster.y));
  const std::uint8_t* dark = picture.at(static_cast<int>(far.x), static_cast<int>(far.y));
  EXPECT_GT(bright[0] + bright[1], dark[0] + dark[1] + 200) << "the cluster is the brightest";
  // Every pixel is painted, the empty ones in the map's lowest colour.
  EXPECT_EQ(
      picture.count(0, 30, 700, 520, [](const std::uint8_t* p) { return p[0] + p[1] + p[2] == 0; }),
      0);
}

TEST_F(QuantityKeys, TheHudSaysCentreDensestAndTheRingsAndTheCensusFollowTheCluster) {
  // The cluster moves right by 0.4 a snapshot, out of the origin's inner sphere by
  // snapshot 3.
  const int snapshots = 4;
  writeSeries(dir_, snapshots, [](int k) { return clusterInBackground(9, 0.4f * k); });
  HudReader reader;
  ASSERT_TRUE(reader.ready());
  const glm::vec3 grey(0.9f, 0.9f, 0.9f);
  const std::vector<std::string> centres = {"Centre: densest", "Centre: centre of mass"};
  start({"--centre", "densest"});
  const auto inner = [&](const Image& image) {
    const std::string n = reader.readDigits(image, 20, 35, grey, "Distance < 1.00: ");
    return n.empty() ? -1 : std::atoi(n.c_str());
  };
  // The inner ring (green, radius 1) about the cluster, which sits mid-window.
  const auto ringAndClusterCentred = [&](const Image& image) {
    const Spot ring = spotOf(image, 60, 0, 800, 560, isGreenish);
    const PixelPoint cluster = densestBox(image);
    return ring.pixels > 300 && std::fabs(ring.x - 400) < 4 && std::fabs(ring.y - 300) < 4 &&
           std::fabs(cluster.x - 400) < 6 && std::fabs(cluster.y - 300) < 6;
  };
  ASSERT_TRUE(eventually([&] { return reader.readText(shot(), 5, 75, grey, centres) == 0; }))
      << "no \"Centre: densest\" line";
  ASSERT_TRUE(tap(XK_f, [&] { return ringAndClusterCentred(shot()); }))
      << "the ring is at " << spotOf(shot(), 60, 0, 800, 560, isGreenish).x << ", "
      << spotOf(shot(), 60, 0, 800, 560, isGreenish).y;
  for (int k = 2; k <= snapshots; ++k) {
    SCOPED_TRACE("snapshot " + std::to_string(k));
    const Image previous = shot();
    ASSERT_TRUE(tap(XK_period, [&] { return shot().rgb != previous.rgb; }));
    EXPECT_TRUE(eventually([&] { return ringAndClusterCentred(shot()); }));
    // Counted about the cluster: all of it inside the inner radius.
    EXPECT_GE(inner(shot()), 3000);
  }
  // O: back to the origin, one radius away from the cluster; the line goes.
  ASSERT_TRUE(tap(XK_o,
                  [&] {
                    const Image image = shot();
                    return reader.readText(image, 5, 75, grey, centres) < 0 && inner(image) >= 0 &&
                           inner(image) < 3000;
                  }))
      << "census " << inner(shot());
  const PixelPoint cluster = densestBox(shot());
  EXPECT_NEAR(cluster.x, startUpPixel(1.6f, 0, 0).x, 8);
  const Spot ring = spotOf(shot(), 60, 0, 800, 560, isGreenish);
  EXPECT_NEAR(ring.x, 400, 4) << "the ring about the origin";
}

// An HDF5 snapshot of gas and dark matter: six slow gas particles on the left, six fast
// ones on the right, cold and hot, with a magnetic field; six dark-matter particles below
// them, heavier, with no temperature. Each type's mass is the MassTable's.
GadgetFileShape gasAndDarkMatter() {
  GadgetFileShape shape;
  shape.counts = {12, 6, 0, 0, 0, 0};
  shape.massTable = {0.5, 0.75, 0, 0, 0, 0};
  shape.position = [](int type, long long i) -> std::array<double, 3> {
    if (type == 1) return {-0.9 + 0.3 * static_cast<double>(i), -0.6, 0};
    return {(i % 2 == 0 ? -0.9 : 0.3) + 0.12 * static_cast<double>(i / 2), 0.25, 0};
  };
  shape.velocity = [](int type, long long i) -> std::array<double, 3> {
    return {type == 1 ? 5.0 : (i % 2 == 0 ? 1.0 : 10.0), 0, 0};
  };
  shape.fields = {
      {"Temperature", {0}, 1, [](int, long long i, int) { return i % 2 == 0 ? 10.0 : 1e5; }},
      {"MagneticField", {0}, 3, [](int, long long i, int c) { return c == 2 ? 1.0 + i : 0.0; }}};
  return shape;
}

// Particle i of the shape above, of type t, where the start-up camera shows it.
PixelPoint gasPixel(int type, long long i) {
  const std::array<double, 3> p = gasAndDarkMatter().position(type, i);
  return startUpPixel(static_cast<float>(p[0]), static_cast<float>(p[1]), 0);
}

// How many of a family of gasAndDarkMatter (gas by even or odd index, or dark matter)
// show a colour: the walking highlight or the gold pulse may sit on any one of them.
int familyShowing(const Image& image, int type, int parity, const glm::vec3& colour) {
  int n = 0;
  for (long long i = 0; i < gasAndDarkMatter().counts[static_cast<std::size_t>(type)]; ++i)
    if (type == 1 || i % 2 == parity)
      n += showsTinted(brightestNear(image, gasPixel(type, i), 2), colour) ? 1 : 0;
  return n;
}

// The bar's name, the text above it: which of the names it is, -1 when none.
int barName(HudReader& reader, const Image& image, const std::vector<std::string>& names) {
  return reader.readText(image, 712, 456, glm::vec3(0.8f), names);
}

TEST_F(QuantityKeys, VOnAnHdf5RunReachesEachDatasetAndTheBarNamesIt) {
  std::filesystem::create_directories(dir_.file("gas"));
  writeGadgetSnapshot(dir_.file("gas/snap_000"), gasAndDarkMatter());
  HudReader reader;
  ASSERT_TRUE(reader.ready());
  start({"gas"});
  // After speed, mass and distance, the datasets in name order; mass and a temperature
  // that spans four decades are on a log scale.
  const std::vector<std::string> names = {"speed",           "mass, log",       "distance",
                                          "Density",         "|MagneticField|", "SmoothingLength",
                                          "Temperature, log"};
  const glm::vec3 low = colourMapAt(ColourMapName::viridis, 0),
                  high = colourMapAt(ColourMapName::viridis, 1), grey(0.5f);
  for (std::size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    ASSERT_TRUE(tap(XK_v, [&] { return barName(reader, shot(), names) == static_cast<int>(k); }))
        << "the bar reads " << barName(reader, shot(), names);
    const Image image = shot();
    if (names[k] == "speed") {  // from Velocities: the gas families at the two ends
      EXPECT_GE(familyShowing(image, 0, 0, low), 4);
      EXPECT_GE(familyShowing(image, 0, 1, high), 4);
    } else if (names[k] == "mass, log") {  // from the MassTable
      EXPECT_GE(familyShowing(image, 0, 0, low), 4);
      EXPECT_GE(familyShowing(image, 1, 0, high), 4);
    } else if (names[k] == "Temperature, log") {  // dark matter has none: grey
      EXPECT_GE(familyShowing(image, 0, 0, low), 4);
      EXPECT_GE(familyShowing(image, 0, 1, high), 4);
      EXPECT_GE(familyShowing(image, 1, 0, grey), 4);
      EXPECT_EQ(familyShowing(image, 1, 0, low) + familyShowing(image, 1, 0, high), 0);
    }
  }
  // Then the start-up colours again, without a bar.
  ASSERT_TRUE(tap(XK_v, [&] {
    return !barShows(shot(), 110, ColourMapName::viridis) && barName(reader, shot(), names) < 0;
  }));
}

TEST_F(QuantityKeys, ColourFieldChoosesADatasetAtStartAndANameNoTypeHasStopsTheStart) {
  std::filesystem::create_directories(dir_.file("gas"));
  writeGadgetSnapshot(dir_.file("gas/snap_000"), gasAndDarkMatter());
  writeSeries(dir_, 2, [](int) { return twoSpeeds(1); });
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case refused[] = {
      {{"--colour", "field:Entropy", "gas"},
       "astrolume: --colour field:Entropy: no particle type shown has a dataset Entropy "
       "(there are Density, MagneticField, SmoothingLength, Temperature)\n"},
      {{"--colour", "field:Temperature", "--types", "1", "gas"},
       "astrolume: --colour field:Temperature: no particle type shown has a dataset "
       "Temperature\n"},
      {{"--colour", "field:Density", "run"},
       "astrolume: --colour field:Density needs a run of HDF5 snapshots\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
    Launch launch{"", c.arguments, dir_.path(), x_.name(), {}};
    Viewer viewer(launch);
    EXPECT_EQ(viewer.waitExit(), 1);
    EXPECT_EQ(viewer.errorOutput(), c.message);
  }
  HudReader reader;
  ASSERT_TRUE(reader.ready());
  start({"--colour", "field:Temperature", "gas"});
  ASSERT_TRUE(eventually([&] { return barName(reader, shot(), {"Temperature, log"}) == 0; }));
  // Hot gas at the top of the map, cold at the bottom.
  EXPECT_TRUE(eventually([&] {
    const Image image = shot();
    return familyShowing(image, 0, 1, colourMapAt(ColourMapName::viridis, 1)) >= 4 &&
           familyShowing(image, 0, 0, colourMapAt(ColourMapName::viridis, 0)) >= 4;
  }));
}

TEST_F(QuantityKeys, HDF5GasSpreadsOverItsOwnSmoothingLengthOtherTypesOverTheirNeighbours) {
  // Two equal tight clumps: gas on the left with a smoothing length of 0.3, dark matter
  // on the right, whose 32nd neighbours lie within its 0.02.
  GadgetFileShape shape;
  shape.counts = {200, 200, 0, 0, 0, 0};
  shape.massTable = {0.01, 0.01, 0, 0, 0, 0};
  shape.smoothingLength = 0.3;
  shape.position = [](int type, long long i) -> std::array<double, 3> {
    const double a = 0.7 * static_cast<double>(i), r = 0.02 * std::sqrt((i % 50) / 50.0);
    return {(type == 0 ? -0.6 : 0.6) + r * std::cos(a), r * std::sin(a), 0.001 * (i % 7)};
  };
  std::filesystem::create_directories(dir_.file("clumps"));
  writeGadgetSnapshot(dir_.file("clumps/snap_000"), shape);
  start({"--density", "clumps"});
  const glm::vec3 lowest = colourMapAt(ColourMapName::viridis, 0);
  const auto painted = [&](const Image& image, float x) {
    const PixelPoint p = startUpPixel(x, 0, 0);
    return !showsTinted(image.at(static_cast<int>(p.x), static_cast<int>(p.y)), lowest, 12);
  };
  // Both clumps in the picture; 0.15 from its middle, the gas's kernel still holds mass,
  // dark matter's does not.
  ASSERT_TRUE(eventually([&] {
    const Image image = shot();
    return painted(image, -0.6f) && painted(image, 0.6f) && painted(image, -0.45f);
  })) << "the gas is not spread over its smoothing length";
  EXPECT_FALSE(painted(shot(), 0.75f));
}

}  // namespace
