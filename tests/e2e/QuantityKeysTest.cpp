// Keys V, N, G and O on the real viewer: the particles and the colour bar take the colour
// map's ends for two speeds (in files as people write them too), the range holds across
// snapshots until N refits it, G shows the density picture, and O centres the view on a
// cluster and follows it as it moves.
#include "render/ColourMap.h"
#include "support/E2e.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// Whether a pixel shows the map's colour c, as a point sprite mixes it towards white.
bool shows(const std::uint8_t* p, const glm::vec3& c, int tolerance = 6) {
  float num = 0, den = 0;
  for (int i = 0; i < 3; ++i) {
    num += (p[i] / 255.0f - c[i]) * (1 - c[i]);
    den += (1 - c[i]) * (1 - c[i]);
  }
  const float k = den > 0 ? num / den : 0;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(c[i] + k * (1 - c[i]) - p[i] / 255.0f) * 255 > tolerance) return false;
  return k > -0.03f && k < 0.6f;
}

// The brightest pixel within `reach` of a point.
const std::uint8_t* brightestNear(const Image& image, PixelPoint at, int reach) {
  const std::uint8_t* best = image.at(static_cast<int>(at.x), static_cast<int>(at.y));
  for (int y = static_cast<int>(at.y) - reach; y <= static_cast<int>(at.y) + reach; ++y)
    for (int x = static_cast<int>(at.x) - reach; x <= static_cast<int>(at.x) + reach; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
    }
  return best;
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

class QuantityKeys : public ::testing::Test {
 protected:
  void start(std::vector<std::string> arguments = {}) {
    ASSERT_TRUE(x_.ok());
    Launch launch;
    launch.arguments = std::move(arguments);
    launch.workingFolder = dir_.path();
    launch.displayName = x_.name();
    viewer_ = std::make_unique<Viewer>(launch);
    window_ = drawingWindow(x_.display(), viewer_->pid());
    ASSERT_NE(window_, 0u) << viewer_->output();
  }
  void TearDown() override {
    if (viewer_ && window_) {
      EXPECT_EQ(closeWithEscape(x_.display(), *viewer_), 0);
    }
  }
  Image shot() const { return screenshot(x_.display(), window_); }
  bool tap(unsigned long keysym, const std::function<bool()>& effect) const {
    return tapKey(x_.display(), window_, keysym, effect);
  }

  WorkDir dir_;
  XServer x_;
  std::unique_ptr<Viewer> viewer_;
  Window window_ = 0;
};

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
  for (int i = family; i < 12; i += 2) n += shows(particleOfTwo(image, i), colour) ? 1 : 0;
  return n;
}

// Colour bar pixels: the bar spans y 100 to 440 of the 800 x 600 text space, whose y runs
// up from the window's bottom.
const std::uint8_t* barAt(const Image& image, float textY) {
  return image.at(777, static_cast<int>(600 - textY));
}
// Whether the bar shows the map there, its bottom at 0 and its top at 1.
bool barShows(const Image& image, float textY, ColourMapName map) {
  return shows(barAt(image, textY), colourMapAt(map, (textY - 100) / 340), 4);
}

TEST_F(QuantityKeys, VColoursBySpeedWithABarAndTheRangeHoldsUntilN) {
  // Snapshot 2 is ten times as fast: past the top of the first snapshot's range.
  writeSeries(dir_, 3, [](int k) { return twoSpeeds(k == 1 ? 1.0f : 10.0f); });
  start();
  const glm::vec3 low = colourMapAt(ColourMapName::viridis, 0),
                  high = colourMapAt(ColourMapName::viridis, 1);
  ASSERT_FALSE(shows(particleOfTwo(shot(), 0), low)) << "the start-up colours are not the map's";
  ASSERT_TRUE(tap(XK_v, [&] {
    const Image image = shot();
    return barShows(image, 110, ColourMapName::viridis) &&
           barShows(image, 430, ColourMapName::viridis) && !shows(barAt(image, 110), high, 30);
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

TEST_F(QuantityKeys, GShowsTheDensityPictureAndOFollowsTheDensestPoint) {
  // A tight cluster that moves right by 0.15 a snapshot, in a sparse uniform background.
  const int snapshots = 4;
  writeSeries(dir_, snapshots, [](int k) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i)
      rows.push_back({2.0f * unit(random), 1.5f * unit(random), unit(random), 0, 1});
    const float cx = 0.4f + 0.15f * static_cast<float>(k - 1);
    while (rows.size() < 3300) {
      const float x = unit(random), y = unit(random), z = unit(random);
      if (x * x + y * y + z * z <= 1) rows.push_back({cx + 0.04f * x, 0.04f * y, 0.04f * z, 0, 1});
    }
    return rows;
  });
  start();
  const PixelPoint before = densestBox(shot());
  const PixelPoint cluster = startUpPixel(0.4f, 0, 0);
  EXPECT_NEAR(before.x, cluster.x, 8);
  EXPECT_NEAR(before.y, cluster.y, 8);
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
           !shows(image.at(static_cast<int>(far.x), static_cast<int>(far.y)), high, 60);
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

}  // namespace
