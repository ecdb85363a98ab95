// The density picture in a real context: mass kept at any target size and for any
// particle size, wide kernels on coarser levels where they belong and at the edges, a
// lone sub-pixel particle on its one pixel, a Plummer sphere that fades with projected
// radius and matches the one-level splat, the picture pass's colours and a fixed GL
// object count.
#include "render/DensitySplat.h"

#include "ParticlesWorkFolder.h"
#include "data/SmoothingLengths.h"
#include "render/Shader.h"
#include "support/CaptureStdout.h"
#include "support/Clouds.h"

#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <string>

namespace {

const glm::vec3 kEye(0, 0, 3);

glm::mat4 viewFrom(const glm::vec3& eye) {
  return glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0, 1, 0));
}
glm::mat4 projectionFor(int width, int height) {
  return glm::perspective(0.39269909f * 2, static_cast<float>(width) / static_cast<float>(height),
                          0.1f, 999.0f);
}

double sumOf(const std::vector<float>& image) {
  return std::accumulate(image.begin(), image.end(), 0.0);
}

class DensitySplat : public RenderWorkFolder {
 protected:
  void SetUp() override {
    RenderWorkFolder::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(captureStdout([&] {
                splat_ = std::make_unique<Shader>("shaders/splat.vs", "shaders/splat.fs");
                picture_ = std::make_unique<Shader>("shaders/density.vs", "shaders/density.fs");
              }),
              "");
  }

  // Splats the cloud seen from eye into a target of the given size with that per-level
  // cap (0: one level) and reads it back; new particles unless `same` says otherwise.
  std::vector<float> splat(const Cloud& cloud, const std::vector<float>& supports, int width,
                           int height, float levelCap = kSplatLevelCap, const glm::vec3& eye = kEye,
                           bool same = false) {
    SplatParticles particles;
    particles.positions = cloud.positions.data();
    particles.masses = cloud.masses.data();
    particles.supports = supports.data();
    particles.count = cloud.count();
    particles.version = same ? version_ : ++version_;
    splatDensity(*splat_, particles, viewFrom(eye), projectionFor(width, height), width, height,
                 levelCap);
    glFinish();
    return readDensityImage();
  }

  std::unique_ptr<Shader> splat_, picture_;
  std::uint64_t version_ = 0;
};

TEST_F(DensitySplat, ThePicturesTotalIsTheMassAtEverySize) {
  const float centre[3] = {0, 0, 0};
  // A small Plummer sphere well inside the view: at 400 x 300 most kernels are under a
  // pixel, at 1600 x 1200 most span several.
  const Cloud cloud = plummerCloud(20000, 3.0, 0.02, centre, 11);
  const std::vector<float> supports = smoothingLengths(cloud.positions.data(), cloud.count(), 32);
  for (const glm::ivec2 size :
       {glm::ivec2(400, 300), glm::ivec2(1600, 1200), glm::ivec2(800, 600)}) {
    SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
    const std::vector<float> image = splat(cloud, supports, size.x, size.y);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(size.x) * size.y);
    EXPECT_NEAR(sumOf(image), 3.0, 0.03);
    int lit = 0;
    for (float v : image) lit += v > 0 ? 1 : 0;
    EXPECT_GT(lit, 100);  // spread out, not piled on a few pixels
  }
}

TEST_F(DensitySplat, OneParticleKeepsItsMassAtAnySize) {
  // Supports from a tenth of a pixel to forty pixels, on and between pixel centres: the
  // one-pixel, the sampled and the plain kernel alike.
  std::mt19937_64 engine(5);
  const int width = 800, height = 600;
  const float pixel = 2.0f * 3.0f * std::tan(0.39269909f) / height;  // scene units at z = 0
  for (float radius : {0.1f, 0.5f, 0.99f, 1.0f, 1.3f, 1.7f, 2.0f, 3.5f, 8.0f, 40.0f}) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE("support " + std::to_string(radius) + " px, trial " + std::to_string(trial));
      const float x = static_cast<float>(uniformDraw(engine) - 0.5) * 0.5f;
      const float y = static_cast<float>(uniformDraw(engine) - 0.5) * 0.5f;
      const Cloud one{std::vector<float>{x, y, 0.0f}, std::vector<float>{0.75f}};
      const std::vector<float> image = splat(one, {radius * pixel}, width, height);
      EXPECT_NEAR(sumOf(image), 0.75, 0.0075);
    }
  }
}

// Scene units across one pixel at z = 0 seen from kEye, on a target `height` pixels high.
float pixelAtOrigin(int height) { return 2.0f * 3.0f * std::tan(0.39269909f) / height; }

// The scene point at z = 0 that kEye sees on picture pixel coordinates (x, y).
glm::vec2 sceneAt(float x, float y, int width, int height) {
  const float pixel = pixelAtOrigin(height);
  return {(x - 0.5f * width) * pixel, (y - 0.5f * height) * pixel};
}

TEST_F(DensitySplat, KernelsOfEverySizeTogetherKeepTheirMassAndPlace) {
  // Supports from a third of a pixel to a third of the picture, so that one splat fills
  // every level, each kernel wholly in view; odd sizes leave the coarse levels' pixels
  // hanging over the far edges.
  for (const glm::ivec2 size :
       {glm::ivec2(400, 300), glm::ivec2(801, 601), glm::ivec2(1600, 1200), glm::ivec2(333, 999)}) {
    SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
    std::mt19937_64 engine(static_cast<std::uint64_t>(size.x));
    const float pixel = pixelAtOrigin(size.y);
    const float largest = std::min(size.x, size.y) / 3.0f;
    Cloud cloud;
    std::vector<float> supports;
    double mass = 0;
    for (int i = 0; i < 400; ++i) {
      const float radius = 0.33f * std::pow(largest / 0.33f, static_cast<float>(i) / 399);
      const float x =
          radius + 1 + static_cast<float>(uniformDraw(engine)) * (size.x - 2 * radius - 2);
      const float y =
          radius + 1 + static_cast<float>(uniformDraw(engine)) * (size.y - 2 * radius - 2);
      const glm::vec2 at = sceneAt(x, y, size.x, size.y);
      const float m = 0.5f + static_cast<float>(uniformDraw(engine));
      cloud.append(Cloud{{at.x, at.y, 0.0f}, {m}});
      supports.push_back(radius * pixel);
      mass += m;
    }
    const std::vector<float> image = splat(cloud, supports, size.x, size.y);
    EXPECT_NEAR(sumOf(image), mass, 0.01 * mass);
  }
  // One wide kernel alone: its mass and its centre of mass where it was put, a twentieth
  // of a pixel off at most, on every level and between pixel centres.
  const int width = 800, height = 600;
  for (const float radius : {3.0f, 7.9f, 12.0f, 30.0f, 75.0f, 160.0f, 280.0f}) {
    for (const glm::vec2 place : {glm::vec2(400.0f, 300.0f), glm::vec2(331.3f, 287.8f)}) {
      SCOPED_TRACE("radius " + std::to_string(radius) + " px at " + std::to_string(place.x));
      const glm::vec2 at = sceneAt(place.x, place.y, width, height);
      const Cloud one{{at.x, at.y, 0.0f}, {2.0f}};
      const std::vector<float> image = splat(one, {radius * pixelAtOrigin(height)}, width, height);
      double sum = 0, sumX = 0, sumY = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const double m = image[static_cast<std::size_t>(y) * width + x];
          sum += m;
          sumX += m * (x + 0.5);
          sumY += m * (y + 0.5);
        }
      }
      EXPECT_NEAR(sum, 2.0, 0.02);
      EXPECT_NEAR(sumX / sum, place.x, 0.05);
      EXPECT_NEAR(sumY / sum, place.y, 0.05);
    }
  }
}

TEST_F(DensitySplat, AWideKernelAtAnEdgeKeepsTheMassInView) {
  // A round kernel centred on an edge has half its mass in view, on a corner a quarter:
  // whichever level draws it, and where the coarse levels overhang the picture (odd sizes).
  // Centred out of view (inView below 0), what reaches in is what the one-level splat
  // puts there, to a hundredth of the kernel's mass: a coarse level cuts the kernel at
  // its own pixels' edges.
  struct Case {
    glm::ivec2 size;
    glm::vec2 centre;  // picture pixels
    float radius;      // pixels
    double inView;     // of the mass
  };
  const Case cases[] = {
      {{800, 600}, {0, 300}, 150, 0.5},      {{800, 600}, {800, 211}, 90, 0.5},
      {{800, 600}, {0, 0}, 200, 0.25},       {{800, 600}, {800, 600}, 37, 0.25},
      {{801, 601}, {801, 300.5f}, 150, 0.5}, {{801, 601}, {400, 601}, 60, 0.5},
      {{801, 601}, {801, 601}, 250, 0.25},   {{1600, 1200}, {1600, 1200}, 500, 0.25},
      {{1600, 1200}, {731, 0}, 300, 0.5},    {{400, 300}, {0, 150}, 5, 0.5},
      {{800, 600}, {-60, 300}, 150, -1},     {{800, 600}, {830, -25}, 90, -1},
      {{801, 601}, {400, 640}, 60, -1},      {{800, 600}, {-1.5f, 100}, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.x) + " x " + std::to_string(c.size.y) + ", radius " +
                 std::to_string(c.radius) + " at " + std::to_string(c.centre.x) + ", " +
                 std::to_string(c.centre.y));
    const glm::vec2 at = sceneAt(c.centre.x, c.centre.y, c.size.x, c.size.y);
    const Cloud one{{at.x, at.y, 0.0f}, {4.0f}};
    const std::vector<float> support = {c.radius * pixelAtOrigin(c.size.y)};
    const std::vector<float> image = splat(one, support, c.size.x, c.size.y);
    if (c.inView >= 0) {
      EXPECT_NEAR(sumOf(image), 4.0 * c.inView, 0.01 * 4.0 * c.inView);
    } else {
      const double oneLevel = sumOf(splat(one, support, c.size.x, c.size.y, 0.0f));
      EXPECT_GT(oneLevel, 0.01);
      EXPECT_NEAR(sumOf(image), oneLevel, 0.01 * 4.0);
    }
  }
}

TEST_F(DensitySplat, OnlyKernelsOfLikeSizeAreDrawnAsOne) {
  // Two kernels at nearly one place but of other radius bins or other levels are drawn
  // each on its own: the picture of both is the sum of their pictures alone.
  struct Case {
    float radiusA, radiusB;  // picture pixels
  };
  const Case cases[] = {{13.0f, 18.0f}, {13.0f, 9.0f}, {3.0f, 4.8f}, {40.0f, 90.0f}};
  const int width = 800, height = 600;
  const glm::vec2 a = sceneAt(402.3f, 301.2f, width, height);
  const glm::vec2 b = sceneAt(402.6f, 301.4f, width, height);
  const float pixel = pixelAtOrigin(height);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.radiusA) + " and " + std::to_string(c.radiusB) + " px");
    const Cloud first{{a.x, a.y, 0.0f}, {1.0f}}, second{{b.x, b.y, 0.0f}, {1.5f}};
    Cloud both = first;
    both.append(second);
    const std::vector<float> alone = splat(first, {c.radiusA * pixel}, width, height);
    const std::vector<float> other = splat(second, {c.radiusB * pixel}, width, height);
    const std::vector<float> together =
        splat(both, {c.radiusA * pixel, c.radiusB * pixel}, width, height);
    float peak = 0, worst = 0;
    for (std::size_t i = 0; i < together.size(); ++i) {
      peak = std::max(peak, together[i]);
      worst = std::max(worst, std::fabs(together[i] - alone[i] - other[i]));
    }
    EXPECT_LT(worst, 1e-4f * peak);
  }
}

TEST_F(DensitySplat, TheSortingFollowsTheCamera) {
  // Particles behind the eye, then the same particles (same version) seen from the other
  // side, then from the first place again: each view sorts them afresh, not by the last
  // view's levels and cull.
  const Cloud cloud{{0.1f, 0.0f, 5.0f, -0.2f, 0.1f, 5.2f}, {1.0f, 2.0f}};
  const std::vector<float> supports = {0.05f, 0.3f};
  const glm::vec3 otherSide(0.0f, 0.0f, -3.0f);
  EXPECT_EQ(sumOf(splat(cloud, supports, 800, 600, kSplatLevelCap, kEye)), 0.0);
  EXPECT_NEAR(sumOf(splat(cloud, supports, 800, 600, kSplatLevelCap, otherSide, true)), 3.0, 0.03);
  EXPECT_EQ(sumOf(splat(cloud, supports, 800, 600, kSplatLevelCap, kEye, true)), 0.0);
}

TEST_F(DensitySplat, ALoneSubPixelParticlePutsItsWholeMassOnItsPixel) {
  const Cloud one{std::vector<float>{0.31f, -0.17f, 0.2f}, std::vector<float>{2.5f}};
  for (const glm::ivec2 size : {glm::ivec2(400, 300), glm::ivec2(1600, 1200)}) {
    SCOPED_TRACE(size.x);
    const std::vector<float> image = splat(one, {1e-5f}, size.x, size.y);
    const glm::vec4 clip = projectionFor(size.x, size.y) * viewFrom(kEye) *
                           glm::vec4(one.positions[0], one.positions[1], one.positions[2], 1);
    const int x = static_cast<int>((clip.x / clip.w + 1) * 0.5f * size.x);
    const int y = static_cast<int>((clip.y / clip.w + 1) * 0.5f * size.y);
    EXPECT_EQ(image[static_cast<std::size_t>(y) * size.x + x], 2.5f);
    int lit = 0;
    for (float v : image) lit += v != 0 ? 1 : 0;
    EXPECT_EQ(lit, 1);
  }
}

TEST_F(DensitySplat, APlummerSphereFadesWithProjectedRadiusOnThePicture) {
  const float centre[3] = {0, 0, 0};
  const double scale = 0.25;
  const Cloud cloud = plummerCloud(60000, 1.0, scale, centre, 3);
  const std::vector<float> supports = smoothingLengths(cloud.positions.data(), cloud.count(), 32);
  const std::vector<float> image = splat(cloud, supports, 800, 600);

  // The mean mass a pixel in rings of projected radius, out to three scale radii.
  const float pixel = 2.0f * 3.0f * std::tan(0.39269909f) / 600;
  const int rings = 12;
  const double ringPixels = 3 * scale / pixel / rings;
  std::vector<double> sum(rings, 0.0), pixels(rings, 0.0);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      const int ring = static_cast<int>(std::hypot(x + 0.5 - 400, y + 0.5 - 300) / ringPixels);
      if (ring >= rings) continue;
      sum[ring] += image[static_cast<std::size_t>(y) * 800 + x];
      pixels[ring] += 1;
    }
  }
  for (int r = 1; r < rings; ++r)
    EXPECT_LT(sum[r] / pixels[r], sum[r - 1] / pixels[r - 1]) << "ring " << r;

  // The picture: log10 of the surface density between a range's ends on viridis, whose
  // brightness rises along the map, so the picture darkens outwards too.
  const float area = pixelAreaAt(projectionFor(800, 600), 600, 3.0f);
  const float centreSigma = image[300 * 800 + 400] / area;
  const ColourRange range{centreSigma / 1000, centreSigma, ColourScale::log};
  clearFrame();
  drawDensityPicture(*picture_, range, area, ColourMapName::viridis);
  const std::vector<std::uint8_t> frame = readFrame();
  double previous = 1e9;
  for (int r = 0; r < rings; ++r) {
    const int x = 400 + static_cast<int>((r + 0.5) * ringPixels);
    const std::uint8_t* p = &frame[(300u * 800 + x) * 4];
    const float sigma = image[300u * 800 + x] / area;
    const glm::vec3 expected = colourMapAt(ColourMapName::viridis, rangePosition(sigma, range));
    EXPECT_NEAR(p[0], expected.r * 255, 2.5) << "ring " << r;
    EXPECT_NEAR(p[1], expected.g * 255, 2.5) << "ring " << r;
    EXPECT_NEAR(p[2], expected.b * 255, 2.5) << "ring " << r;
    const double brightness = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
    EXPECT_LE(brightness, previous) << "ring " << r;
    previous = brightness;
  }
  // Far out, below the range: the map's lowest colour.
  const glm::vec3 low = colourMapAt(ColourMapName::magma, 0.0f);
  clearFrame();
  drawDensityPicture(*picture_, range, area, ColourMapName::magma);
  const std::vector<std::uint8_t> magma = readFrame();
  EXPECT_NEAR(magma[(5u * 800 + 5) * 4 + 2], low.b * 255, 1.5);
  EXPECT_NEAR(magma[(5u * 800 + 5) * 4 + 0], low.r * 255, 1.5);
}

TEST_F(DensitySplat, APlummerSphereOnLevelsMatchesItsOneLevelSplat) {
  // The same sphere splatted on one full-resolution level and on the levels: the mean
  // surface density in rings of projected radius agrees within a few per cent, and no
  // pixel of the bright part (above a hundredth of the peak) strays far from it, as a
  // seam or a blocky level would.
  const float centre[3] = {0, 0, 0};
  const double scale = 0.25;
  const Cloud cloud = plummerCloud(60000, 1.0, scale, centre, 3);
  const std::vector<float> supports = smoothingLengths(cloud.positions.data(), cloud.count(), 32);
  const int width = 800, height = 600;
  const std::vector<float> one = splat(cloud, supports, width, height, 0.0f);
  const std::vector<float> levels = splat(cloud, supports, width, height);
  EXPECT_NEAR(sumOf(levels), sumOf(one), 0.005 * sumOf(one));

  const double ringPixels = 4 * scale / pixelAtOrigin(height) / 16;
  std::vector<double> oneSum(16, 0.0), levelsSum(16, 0.0);
  double peak = 0;
  for (float v : one) peak = std::max(peak, static_cast<double>(v));
  double worstRelative = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      const int ring = static_cast<int>(std::hypot(x + 0.5 - 400, y + 0.5 - 300) / ringPixels);
      if (ring < 16) {
        oneSum[ring] += one[i];
        levelsSum[ring] += levels[i];
      }
      if (one[i] > 0.01 * peak) {
        worstRelative =
            std::max(worstRelative, std::fabs(static_cast<double>(levels[i]) - one[i]) / one[i]);
      }
    }
  }
  for (int r = 0; r < 16; ++r) EXPECT_NEAR(levelsSum[r] / oneSum[r], 1.0, 0.02) << "ring " << r;
  EXPECT_LT(worstRelative, 0.05);
}

TEST_F(DensitySplat, KeepsItsObjectsAndLeavesTheStateAsFound) {
  const float centre[3] = {0, 0, 0};
  const Cloud cloud = plummerCloud(500, 1.0, 0.3, centre, 9);
  const std::vector<float> supports = smoothingLengths(cloud.positions.data(), cloud.count(), 32);
  const ColourRange range{1, 100, ColourScale::log};
  // The first frames make the kept objects, a colour map's texture on its first use.
  splat(cloud, supports, 800, 600);
  drawDensityPicture(*picture_, range, 1e-4f, ColourMapName::viridis);
  drawDensityPicture(*picture_, range, 1e-4f, ColourMapName::magma);
  const GlObjectCounts before = liveGlObjects();
  for (int frame = 0; frame < 12; ++frame) {
    // New contents, a new size now and then, and the picture over the window.
    splat(cloud, supports, frame % 5 == 0 ? 640 : 800, 600);
    drawDensityPicture(*picture_, range, 1e-4f,
                       frame % 2 == 0 ? ColourMapName::viridis : ColourMapName::magma);
  }
  EXPECT_EQ(liveGlObjects(), before);
  GLint framebuffer = -1, viewport[4], src = 0, dst = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  EXPECT_EQ(framebuffer, 0);
  EXPECT_EQ(viewport[2], 800);
  EXPECT_EQ(viewport[3], 600);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
