// The instanced particle draw, read back from the framebuffer: where particles land,
// which slots are drawn, the looks of the four star styles and the colour rules.
#include "render/Particles.h"

#include "ParticlesWorkFolder.h"
#include "app/FrameLoop.h"
#include "app/RunData.h"
#include "data/SnapshotCache.h"
#include "render/Shader.h"
#include "support/CaptureStdout.h"
#include "support/FileTimes.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace {

// A star style as keys 1 to 4 set it.
struct Style {
  int mode;    // pointMode
  float size;  // pointSize
};

bool magenta(const Rgb& c) { return c.r > c.g * 1.3 && c.b > c.g * 1.3; }

// The bytes in which two frames of the same size differ.
int differingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
  return differing;
}

class ParticlesDraw : public RenderWorkFolder {
 protected:
  void SetUp() override {
    RenderWorkFolder::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(captureStdout([&] {
                shader_ =
                    std::make_unique<Shader>("shaders/instancing.vs", "shaders/instancing.fs");
              }),
              "");
  }

  void TearDown() override {
    usePlainPointDraw(true);
    useViewportDoubling(true);
    RenderWorkFolder::TearDown();
  }

  // One cleared frame holding this draw only; the frame loop's indices point at no
  // particle so that no highlight shows unless a test asks for it.
  std::vector<std::uint8_t> drawFrame() {
    clearFrame();
    if (!highlights_) {
      starIndex = particleCount;
      sparkleIndex = particleCount;
    }
    printed_ = captureStdout([&] { drawParticles(*shader_, particleDraw(loadKeptSnapshot())); });
    return readFrame();
  }

  std::unique_ptr<Shader> shader_;
  std::string printed_;
  bool highlights_ = false;
};

TEST_F(ParticlesDraw, ParticlesLightThePixelsTheCameraPutsThemOn) {
  const std::vector<glm::vec3> points = {
      {0.5f, 0.25f, 0.0f}, {-0.8f, -0.4f, 0.5f}, {0.1f, 0.6f, -1.5f}};
  writeSnapshot(points);
  particleCount = 3;
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "point mesh" : "star mesh");
    pointMode = mode;
    pointSize = mode == 1 ? 0.3f : 0.0f;
    const auto frame = drawFrame();
    EXPECT_EQ(printed_, "");
    std::vector<glm::ivec2> pixels;
    for (const glm::vec3& p : points) {
      pixels.push_back(projectedPixel(p));
      EXPECT_GT(brightestNear(frame, pixels.back(), 1).sum(), 150) << p.x << "," << p.y;
    }
    EXPECT_EQ(litPixels(frame, pixels, 12), 0) << "light away from every particle";
  }
}

// The camera's own matrices decide, and they follow the camera state.
TEST_F(ParticlesDraw, MovedCameraMovesTheParticle) {
  writeSnapshot({{0.0f, 0.0f, 0.0f}});
  particleCount = 1;
  cameraPos = glm::vec3(1.0f, 0.0f, 3.0f);
  freeCamera = 1;  // looks along cameraFront (0, 0, -1): the origin is left of centre
  const auto frame = drawFrame();
  const glm::mat4 view = glm::lookAt(cameraPos, cameraPos + cameraFront, cameraUp);
  const glm::mat4 projection = glm::perspective(0.39269909f * 2, 800.0f / 600.0f, 0.1f, 999.0f);
  const glm::vec4 clip = projection * view * glm::vec4(0, 0, 0, 1);
  const glm::ivec2 pixel(static_cast<int>((clip.x / clip.w + 1) * 400),
                         static_cast<int>((clip.y / clip.w + 1) * 300));
  EXPECT_LT(pixel.x, 400 - 50);
  EXPECT_GT(brightestNear(frame, pixel, 1).sum(), 150);
  EXPECT_EQ(litPixels(frame, {pixel}, 8), 0);
}

// Slots the file did not supply are not drawn, whatever the buffer held before.
TEST_F(ParticlesDraw, OnlyRowsTheFileSuppliedAreDrawn) {
  particleCount = 4;
  writeSnapshot({{0.3f, 0.3f, 0}, {-0.3f, 0.3f, 0}, {0.3f, -0.3f, 0}, {-0.3f, -0.3f, 0}});
  EXPECT_GT(litPixels(drawFrame()), 0);

  writeSnapshot({{0.5f, 0.25f, 0.0f}});
  const auto shortFrame = drawFrame();
  EXPECT_NE(printed_.find("ERROR - "), std::string::npos);
  const glm::ivec2 pixel = projectedPixel({0.5f, 0.25f, 0.0f});
  EXPECT_GT(brightestNear(shortFrame, pixel, 1).sum(), 150);
  EXPECT_EQ(litPixels(shortFrame, {pixel}, 12), 0);

  std::filesystem::remove("run/initial_conditions.csv");
  const auto missingFrame = drawFrame();
  EXPECT_NE(printed_.find("Unable to open "), std::string::npos);
  EXPECT_EQ(litPixels(missingFrame), 0);
}

TEST_F(ParticlesDraw, NoParticlesDrawNothingAndPrintNothing) {
  writeSnapshot({});
  particleCount = 0;
  EXPECT_EQ(litPixels(drawFrame()), 0);
  EXPECT_EQ(printed_, "");
}

// Keys 1 to 4: single points, then the star mesh at three sizes, each larger than the one
// before; a pointSize of 0 still gives visible points.
TEST_F(ParticlesDraw, TheFourStarStylesLookDifferent) {
  const glm::vec3 at(0.2f, -0.1f, 0.0f);
  writeSnapshot({at});
  particleCount = 1;
  const Style styles[] = {{1, 0.3f}, {0, 0.0f}, {0, 1.0f}, {0, 2.0f}};
  std::vector<int> lit;
  for (const Style& s : styles) {
    pointMode = s.mode;
    pointSize = s.size;
    const auto frame = drawFrame();
    EXPECT_GT(brightestNear(frame, projectedPixel(at), 1).sum(), 150);
    lit.push_back(litPixels(frame));
  }
  EXPECT_GT(lit[0], 0);
  EXPECT_GT(lit[1], lit[0]) << "a star is more than one sprite";
  EXPECT_GT(lit[2], lit[1]);
  EXPECT_GT(lit[3], lit[2]);
}

TEST_F(ParticlesDraw, MarkedParticlesStandOut) {
  const std::vector<glm::vec3> points = {
      {-0.4f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.4f, 0.0f, 0.0f}};
  writeSnapshot(points);
  particleCount = 3;
  markedCount = 2;
  const auto frame = drawFrame();
  EXPECT_TRUE(magenta(brightestNear(frame, projectedPixel(points[0]), 0)));
  EXPECT_TRUE(magenta(brightestNear(frame, projectedPixel(points[1]), 0)));
  EXPECT_FALSE(magenta(brightestNear(frame, projectedPixel(points[2]), 0)));
}

// Colour mode 1 colours by distance from the origin: warm near it, blue far out.
TEST_F(ParticlesDraw, ColourModeOneShowsTheDistanceFromTheOrigin) {
  const glm::vec3 nearOrigin(0.3f, 0.0f, 0.0f);
  const glm::vec3 farOut(-1.0f, 0.0f, -3.5f);
  writeSnapshot({nearOrigin, farOut});
  particleCount = 2;
  colorMode = 1;
  const auto frame = drawFrame();
  const Rgb nearColour = brightestNear(frame, projectedPixel(nearOrigin), 1);
  const Rgb farColour = brightestNear(frame, projectedPixel(farOut), 1);
  EXPECT_GT(nearColour.r, nearColour.b + 60);
  EXPECT_GT(farColour.b, farColour.r + 60);
}

// The particle at indexStar (white) and the pulsing one at sparklingStar (gold) grow
// beyond the rest.
TEST_F(ParticlesDraw, HighlightedAndSparklingParticlesAreLarger) {
  const std::vector<glm::vec3> points = {
      {-0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
  writeSnapshot(points);
  particleCount = 3;
  highlights_ = true;
  starIndex = 0;
  sparkleIndex = 2;
  sparklePhase = 1.57f;  // top of the pulse
  // Lit pixels on the row through a particle, within 20 pixels of it.
  auto spread = [](const std::vector<std::uint8_t>& frame, const glm::vec3& p) {
    const glm::ivec2 c = projectedPixel(p);
    int lit = 0;
    for (int dx = -20; dx <= 20; ++dx) {
      lit += brightestNear(frame, c + glm::ivec2(dx, 0), 0).sum() > 0 ? 1 : 0;
    }
    return lit;
  };
  const auto frame = drawFrame();
  EXPECT_GT(spread(frame, points[0]), spread(frame, points[1]));
  EXPECT_GT(spread(frame, points[2]), spread(frame, points[1]));
  const Rgb highlighted = brightestNear(frame, projectedPixel(points[0]), 0);
  EXPECT_GT(highlighted.sum(), 600);
  EXPECT_LT(std::abs(highlighted.r - highlighted.b), 15) << "white, not tinted";
  const Rgb sparkling = brightestNear(frame, projectedPixel(points[2]), 0);
  EXPECT_GT(sparkling.r, sparkling.b + 30) << "gold";

  sparklePhase = 0.0f;  // the pulse has not begun: as if it were not sparkling
  const auto calm = drawFrame();
  sparkleIndex = particleCount;
  const auto plain = drawFrame();
  EXPECT_EQ(spread(calm, points[2]), spread(plain, points[2]));
  EXPECT_GT(spread(frame, points[2]), spread(plain, points[2]));
}

// Point mode drawn as one plain draw gives the very pixels of the one-point instances it
// replaced: positions, colours, and which rows are marked, highlighted and sparkling.
TEST_F(ParticlesDraw, PointModeLooksTheSameDrawnPlainlyOrAsInstances) {
  std::mt19937 random(7u);
  std::uniform_real_distribution<float> coordinate(-1.2f, 1.2f);
  std::vector<glm::vec3> points(600);
  for (glm::vec3& p : points)
    p = {coordinate(random), coordinate(random) * 0.8f, coordinate(random)};
  writeSnapshot(points);
  particleCount = static_cast<int>(points.size());
  pointMode = 1;
  pointSize = 0.3f;
  markedCount = 40;
  highlights_ = true;
  starIndex = 123;
  sparkleIndex = 321;
  sparklePhase = 1.3f;
  for (int mode : {0, 1}) {
    SCOPED_TRACE("colour mode " + std::to_string(mode));
    colorMode = mode;
    usePlainPointDraw(false);
    const auto instanced = drawFrame();
    usePlainPointDraw(true);
    const auto plain = drawFrame();
    EXPECT_EQ(differingBytes(plain, instanced), 0);
    // The scene shows what depends on the row: marked rows, the highlight and the pulse.
    EXPECT_TRUE(magenta(brightestNear(plain, projectedPixel(points[0]), 0)));
    EXPECT_FALSE(magenta(brightestNear(plain, projectedPixel(points[500]), 0)));
    EXPECT_GT(brightestNear(plain, projectedPixel(points[123]), 0).sum(), 600);
  }
}

// The points out of view, dropped off the window in a doubled viewport, leave the very
// pixels of the window's own viewport and the rasteriser's clipping: a cloud reaching
// behind the camera and past the near plane, rows crossing each window edge a quarter
// pixel apart (the large sprites of those just inside show in part, those just outside
// not at all), highlighted and pulsing ones among them, and rows that hold no number.
TEST_F(ParticlesDraw, PointsOutOfViewAreDroppedWithoutMovingAPixel) {
  std::mt19937 random(11u);
  std::uniform_real_distribution<float> across(-3.0f, 3.0f);
  std::uniform_real_distribution<float> deep(-4.0f, 3.6f);  // the camera is at z = 3
  std::vector<glm::vec3> points(3000);
  for (glm::vec3& p : points) p = {across(random), across(random), deep(random)};
  // The window's edges in the plane z = 0 lie 1.657 (sides) and 1.243 (top, bottom) from
  // the centre; a step of 0.001 there is a quarter of a pixel.
  const int edgeStart = static_cast<int>(points.size());
  for (int i = 0; i < 120; ++i) {
    const float d = 0.001f * static_cast<float>(i - 60);
    points.push_back({1.657f + d, 0.3f, 0.0f});
    points.push_back({-1.657f + d, -0.2f, 0.0f});
    points.push_back({0.4f, 1.243f + d, 0.0f});
    points.push_back({-0.5f, -1.243f + d, 0.0f});
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const glm::vec3& odd :
       {glm::vec3(nan, 0, 0), glm::vec3(inf, 0, 0), glm::vec3(0, -inf, 0), glm::vec3(0, 0, inf)})
    points.push_back(odd);
  writeSnapshot(points);
  particleCount = static_cast<int>(points.size());
  markedCount = 40;
  highlights_ = true;
  starIndex = edgeStart + 4 * 58;         // just inside the right edge
  sparkleIndex = edgeStart + 4 * 61 + 2;  // just outside the top edge
  sparklePhase = 1.3f;
  // The window's viewport, one of odd sizes (no exact doubling: drawn as before) and one
  // whose doubled drop spot would fall inside the window (likewise).
  const std::array<GLint, 4> viewports[] = {
      {0, 0, 800, 600}, {0, 0, 799, 599}, {300, 200, 500, 400}};
  const Style styles[] = {{1, 0.3f}, {0, 0.0f}, {0, 1.0f}, {0, 2.0f}};
  for (const std::array<GLint, 4>& v : viewports) {
    glViewport(v[0], v[1], v[2], v[3]);
    for (const Style& style : styles) {
      for (int mode : {0, 1}) {
        SCOPED_TRACE(::testing::Message()
                     << "viewport " << v[0] << "," << v[1] << " " << v[2] << "x" << v[3]
                     << ", style " << style.mode << "/" << style.size << ", colour mode " << mode);
        pointMode = style.mode;
        pointSize = style.size;
        colorMode = mode;
        useViewportDoubling(false);
        const auto clipped = drawFrame();
        useViewportDoubling(true);
        const auto dropped = drawFrame();
        EXPECT_EQ(differingBytes(dropped, clipped), 0);
        std::array<GLint, 4> after{};
        glGetIntegerv(GL_VIEWPORT, after.data());
        EXPECT_EQ(after, v);
        // The rows crossing the right edge light its last column in the large styles.
        if (v[2] == 800 && style.size >= 1.0f) {
          EXPECT_GT(brightestNear(dropped, {799, 372}, 8).sum(), 0);
        }
      }
    }
  }
  glViewport(0, 0, 800, 600);
}

// However dense the cloud, every star style still lights its particles' pixels: the
// fading of dense clouds leaves each point of a large star above what is dropped.
TEST_F(ParticlesDraw, EveryStyleStaysVisibleInADenseCloud) {
  const glm::vec3 at(0.1f, 0.1f, 0.0f);
  writeSnapshot({at});
  const Style styles[] = {{1, 0.3f}, {0, 0.0f}, {0, 1.0f}, {0, 2.0f}};
  for (int particles : {1, 100000, 1000000}) {
    particleCount = particles;  // the file holds one of them: the row error is expected
    for (const Style& s : styles) {
      SCOPED_TRACE(::testing::Message()
                   << particles << " particles, style " << s.mode << "/" << s.size);
      pointMode = s.mode;
      pointSize = s.size;
      EXPECT_GT(brightestNear(drawFrame(), projectedPixel(at), 1).sum(), 60);
    }
  }
}

// Two large stars (key 4), the far one's core inside the near one's halo: the near
// halo may tint that core but never cuts it out, whichever of the two is drawn first.
TEST_F(ParticlesDraw, ANearStarsHaloHidesNoStarBehindIt) {
  // The near star a unit from the camera, the far one 12 pixels right of it and 3.8 away:
  // its core falls on the near star's halo.
  const glm::vec3 nearStar(0.0f, 0.0f, 2.0f);
  const glm::vec3 farStar(0.063f, 0.0f, -0.8f);
  pointMode = 0;
  pointSize = 2.0f;
  const glm::ivec2 farCore = projectedPixel(farStar);
  for (int mode : {0, 1}) {
    colorMode = mode;
    particleCount = 1;
    writeSnapshot({farStar});
    const Rgb alone = brightestNear(drawFrame(), farCore, 1);
    ASSERT_GT(alone.sum(), 300) << "colour mode " << mode;
    particleCount = 2;
    for (bool nearFirst : {true, false}) {
      SCOPED_TRACE(std::string("colour mode ") + std::to_string(mode) +
                   (nearFirst ? ", near star drawn first" : ", far star drawn first"));
      writeSnapshot(nearFirst ? std::vector<glm::vec3>{nearStar, farStar}
                              : std::vector<glm::vec3>{farStar, nearStar});
      const auto both = drawFrame();
      EXPECT_GT(brightestNear(both, projectedPixel(nearStar), 1).sum(), 300);
      EXPECT_GE(brightestNear(both, farCore, 1).sum(), alone.sum() * 8 / 10);
    }
  }
}

// The particle draw changes the depth and blend state only while it draws.
TEST_F(ParticlesDraw, DepthAndBlendStateAreAsTheyWereAfterTheDraw) {
  struct GlState {
    GLboolean depthWrites, depthTest, blend;
    GLint depthFunc, blendSrc, blendDst, blendEquation;
    bool operator==(const GlState& o) const {
      return depthWrites == o.depthWrites && depthTest == o.depthTest && blend == o.blend &&
             depthFunc == o.depthFunc && blendSrc == o.blendSrc && blendDst == o.blendDst &&
             blendEquation == o.blendEquation;
    }
  };
  const auto current = [] {
    GlState s{};
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthWrites);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDst);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquation);
    return s;
  };
  writeSnapshot({{0.1f, 0.0f, 0.0f}, {0.2f, 0.1f, -0.5f}});
  particleCount = 2;
  const Style styles[] = {{1, 0.3f}, {0, 0.0f}, {0, 2.0f}};
  for (GLboolean writes : {GL_TRUE, GL_FALSE}) {
    for (const Style& style : styles) {
      SCOPED_TRACE(::testing::Message() << "depth writes " << int(writes) << ", style "
                                        << style.mode << "/" << style.size);
      pointMode = style.mode;
      pointSize = style.size;
      clearFrame();
      glDepthMask(writes);
      const GlState before = current();
      drawParticles(*shader_, particleDraw(loadKeptSnapshot()));
      EXPECT_TRUE(current() == before);
      EXPECT_GT(litPixels(readFrame()), 0);
    }
  }
  glDepthMask(GL_TRUE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The kept buffers are refilled, never added to, and nothing stays bound.
TEST_F(ParticlesDraw, ManyFramesKeepTheGlObjectCountAndUnbind) {
  writeSnapshot({{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}});
  particleCount = 2;
  drawFrame();
  const GlObjectCounts before = liveGlObjects();
  for (int frame = 0; frame < 200; ++frame) {
    pointMode = frame % 3 == 0 ? 0 : 1;
    drawParticles(*shader_, particleDraw(loadKeptSnapshot()));
    ASSERT_TRUE(leftNothingBound(shader_->programId)) << "frame " << frame;
  }
  EXPECT_EQ(liveGlObjects(), before);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Rows "x,y,z,0,0,0,1" with signs and three decimals: as many rows, as many bytes.
std::string fixedRows(const std::vector<glm::vec3>& positions) {
  std::string text;
  char row[96];
  for (const glm::vec3& p : positions) {
    std::snprintf(row, sizeof row, "%+.3f,%+.3f,%+.3f,0,0,0,1\n", p.x, p.y, p.z);
    text += row;
  }
  return text;
}

void writeText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

const std::vector<glm::vec3> kFirstRows = {{0.5f, 0.25f, 0.0f}, {-0.5f, -0.25f, 0.0f}};
const std::vector<glm::vec3> kOtherRows = {{0.3f, -0.3f, 0.0f}, {-0.3f, 0.3f, 0.0f}};
constexpr const char* kSnapshotFile = "run/initial_conditions.csv";

// A change to the snapshot file of two rows on screen, and what the frames after it show.
struct SnapshotEdit {
  const char* name;
  bool settledFirst;  // the file had been left alone, so that the viewer kept its rows
  std::function<void(std::int64_t modified)> edit;
  std::vector<glm::vec3> shown;
  std::string printed;                                  // on each frame after the edit
  std::function<void(std::int64_t modified)> thenEdit;  // a second edit, if any
  std::vector<glm::vec3> thenShown;
};

void PrintTo(const SnapshotEdit& e, std::ostream* os) { *os << e.name; }

std::vector<SnapshotEdit> snapshotEdits() {
  const std::string rowError =
      std::string("ERROR - ") + kSnapshotFile + ": row 2 - Press W to resume \n";
  const std::string openError = std::string("Unable to open ") + kSnapshotFile + " \n";
  const auto replaceKeepingTime = [](std::int64_t modified) {
    writeText(kSnapshotFile, fixedRows(kOtherRows));
    setModifiedNs(kSnapshotFile, modified);
  };
  return {
      {"RewrittenWithTheSameSizeWithinTheSecond",
       false,
       [](std::int64_t) { writeText(kSnapshotFile, fixedRows(kOtherRows)); },
       kOtherRows,
       "",
       nullptr,
       {}},
      {"RewrittenWithTheSameSizeAndTimeStamp",
       true,
       replaceKeepingTime,
       kOtherRows,
       "",
       nullptr,
       {}},
      {"Truncated",
       true,
       [](std::int64_t) {
         ASSERT_EQ(truncate(kSnapshotFile, static_cast<off_t>(fixedRows({kFirstRows[0]}).size())),
                   0);
       },
       {kFirstRows[0]},
       rowError,
       nullptr,
       {}},
      {"ReplacedByRename",
       true,
       [](std::int64_t modified) {
         const std::string replacement = std::string(kSnapshotFile) + ".new";
         writeText(replacement, fixedRows(kOtherRows));
         setModifiedNs(replacement, modified);
         std::filesystem::rename(replacement, kSnapshotFile);
       },
       kOtherRows,
       "",
       nullptr,
       {}},
      {"DeletedAndRecreated",
       true,
       [](std::int64_t) { std::filesystem::remove(kSnapshotFile); },
       {},
       openError,
       replaceKeepingTime,
       kOtherRows},
  };
}

class KeptSnapshotDraw : public ParticlesDraw, public ::testing::WithParamInterface<SnapshotEdit> {
 protected:
  // Draws frames until the viewer reuses the rows it keeps; false if it never does.
  bool keptRowsReused() {
    const auto reads = [] {
      std::uint64_t count = 0;
      captureStdout([&] { count = loadKeptSnapshot().readCount; });
      return count;
    };
    for (int attempt = 0; attempt < 200; ++attempt) {
      drawFrame();
      const std::uint64_t before = reads();
      drawFrame();
      if (reads() == before) return true;
      usleep(50000);
    }
    return false;
  }

  // Two frames in a row show exactly `shown`, and each prints `printed`.
  void expectFrames(const std::vector<glm::vec3>& shown, const std::string& printed) {
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame + 1) + " after the edit");
      const auto image = drawFrame();
      EXPECT_EQ(printed_, printed);
      std::vector<glm::ivec2> pixels;
      for (const glm::vec3& p : shown) {
        pixels.push_back(projectedPixel(p));
        EXPECT_GT(brightestNear(image, pixels.back(), 1).sum(), 150) << p.x << "," << p.y;
      }
      EXPECT_EQ(litPixels(image, pixels, 12), 0) << "light away from the rows on file";
    }
  }
};

}  // namespace

// Whatever happens to the file, the frames show what it holds now.
TEST_P(KeptSnapshotDraw, FramesShowTheFileAsItIsNow) {
  const SnapshotEdit& e = GetParam();
  forgetKeptSnapshot();
  particleCount = 2;
  writeText(kSnapshotFile, fixedRows(kFirstRows));
  const std::int64_t modified = wallClockNowNs() - 10 * kNsPerSecond;
  if (e.settledFirst) {
    ASSERT_TRUE(setModifiedNs(kSnapshotFile, modified));
    ASSERT_TRUE(keptRowsReused()) << "the viewer never keeps the rows";
  }
  expectFrames(kFirstRows, "");

  e.edit(modified);
  expectFrames(e.shown, e.printed);
  if (e.thenEdit) {
    e.thenEdit(modified);
    expectFrames(e.thenShown, "");
  }
  forgetKeptSnapshot();
}

INSTANTIATE_TEST_SUITE_P(Edits, KeptSnapshotDraw, ::testing::ValuesIn(snapshotEdits()),
                         [](const ::testing::TestParamInfo<SnapshotEdit>& info) {
                           return info.param.name;
                         });

// The draw shows the positions it is handed and opens no file: the run folder here holds
// none. New positions are uploaded when their read count changes, and only then.
TEST_F(ParticlesDraw, DrawsThePositionsItIsHandedAndReadsNoFile) {
  particleCount = 2;
  const std::vector<float> first = {0.5f, 0.25f, 0.0f, -0.8f, -0.4f, 0.5f};
  const std::vector<float> second = {0.1f, 0.6f, -1.5f, 0.1f, 0.6f, -1.5f};
  const KeptSnapshot none{nullptr, 0, 0, ""};
  ParticleDraw draw = particleDraw(none);
  draw.positions = first.data();
  draw.rows = 2;
  draw.readCount = 1001;
  starIndex = sparkleIndex = particleCount;
  const auto frameOf = [&](const ParticleDraw& d) {
    clearFrame();
    printed_ = captureStdout([&] { drawParticles(*shader_, d); });
    return readFrame();
  };
  const auto pixelOf = [](const std::vector<float>& p, int row) {
    return projectedPixel(glm::vec3(p[3 * row], p[3 * row + 1], p[3 * row + 2]));
  };
  auto frame = frameOf(draw);
  EXPECT_EQ(printed_, "");
  for (int row = 0; row < 2; ++row)
    EXPECT_GT(brightestNear(frame, pixelOf(first, row), 1).sum(), 150) << "row " << row;
  EXPECT_EQ(litPixels(frame, {pixelOf(first, 0), pixelOf(first, 1)}, 12), 0);

  // Other positions under the same read count: what was uploaded stays.
  draw.positions = second.data();
  frame = frameOf(draw);
  EXPECT_GT(brightestNear(frame, pixelOf(first, 0), 1).sum(), 150);
  EXPECT_EQ(brightestNear(frame, pixelOf(second, 0), 1).sum(), 0);

  // A new read count: the new positions, and one row drawn when one is asked for.
  draw.readCount = 1002;
  draw.rows = 1;
  frame = frameOf(draw);
  EXPECT_GT(brightestNear(frame, pixelOf(second, 0), 1).sum(), 150);
  EXPECT_EQ(litPixels(frame, {pixelOf(second, 0)}, 12), 0);
  EXPECT_EQ(printed_, "");
}

// The draw builds its own programs from the one it is handed: another program handed in
// is the one drawn with (its look, not the last one's), and trading programs back and
// forth leaves no program behind. The caller's program is the current one after each draw.
TEST_F(ParticlesDraw, EachProgramHandedInIsTheOneDrawnWithAndNoneIsLeftBehind) {
  const glm::vec3 at(0.2f, -0.1f, 0.0f);
  writeSnapshot({at});
  particleCount = 1;
  std::ofstream("green.fs") << "#version 330 core\nflat in vec4 vColour;\nout vec4 fragColour;\n"
                               "void main() { fragColour = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  std::unique_ptr<Shader> green;
  ASSERT_EQ(
      captureStdout([&] { green = std::make_unique<Shader>("shaders/instancing.vs", "green.fs"); }),
      "");
  const auto lookWith = [&](std::unique_ptr<Shader>& program) {
    std::swap(shader_, program);
    const Rgb look = brightestNear(drawFrame(), projectedPixel(at), 1);
    EXPECT_TRUE(leftNothingBound(shader_->programId));
    std::swap(shader_, program);
    return look;
  };
  const Rgb star = lookWith(shader_);
  const Rgb plain = lookWith(green);
  const GlObjectCounts objects = liveGlObjects();
  EXPECT_GT(star.b, 150);
  EXPECT_EQ(plain.r, 0);
  EXPECT_EQ(plain.g, 255);
  for (int trade = 0; trade < 3; ++trade) {
    for (int colours : {0, 1}) {  // star colours, then by distance
      SCOPED_TRACE("trade " + std::to_string(trade) + ", colour mode " + std::to_string(colours));
      colorMode = colours;
      const Rgb again = lookWith(shader_);
      EXPECT_GT(again.sum(), 150);
      if (colours == 0) {
        EXPECT_EQ(again.sum(), star.sum());
      }
      EXPECT_EQ(lookWith(green).sum(), plain.sum());
      EXPECT_EQ(liveGlObjects(), objects);
    }
  }
  EXPECT_EQ(printed_, "");
}
