// The surface-density picture: each particle splatted as a cubic-spline kernel projected
// along the view into a float target, weighted by its mass, then the target's log10
// surface density mapped onto a colour map by a full-screen pass.
#pragma once

#include "data/ColourRange.h"
#include "render/ColourMap.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

class Shader;

// What the splat draws: `count` particles as x, y, z records with one mass and one
// kernel support radius (scene units) each. `version` names the arrays' contents: the
// same version as at the last splat uploads nothing.
struct SplatParticles {
  const float* positions = nullptr;
  const float* masses = nullptr;
  const float* supports = nullptr;
  int count = 0;
  std::uint64_t version = 0;
};

// The largest projected support radius, in pixels of its level, that a level draws: a
// larger kernel goes to a coarser level (half, quarter, ... the resolution) where it is at
// most this wide, so that no kernel fills more than (2 cap + 1)^2 pixels. Chosen by
// bench_density's splat parts against the one-level picture (the GL tests hold it).
constexpr float kSplatLevelCap = 5.0f;

// Splats the particles with the camera's matrices into the kept float target of
// width x height pixels: each pixel gets the mass that falls on it, so the target sums to
// the mass in view. A particle whose support is under a pixel puts all its mass into the
// pixel it lies on. Wide kernels are drawn into coarser levels by levelCap (0 or less:
// every kernel at full resolution), which are then added onto the target by bilinear
// interpolation; kernels of like size in one level pixel are drawn as one, of their
// summed mass at their centre of mass. The same particles (version), matrices and size
// as at the last splat project, sort and upload nothing. The framebuffer, viewport,
// blending and depth test are left as found.
void splatDensity(Shader& splatShader, const SplatParticles& particles, const glm::mat4& view,
                  const glm::mat4& projection, int width, int height,
                  float levelCap = kSplatLevelCap);

// The mass on each pixel of the last splat, rows from the bottom.
std::vector<float> readDensityImage();

// Draws the last splat over the current viewport (of the target's size): log10 of the
// surface density (a pixel's mass over pixelArea, in scene units squared) mapped onto the
// map between the range's ends. Pixels of no mass take the map's lowest colour.
void drawDensityPicture(Shader& pictureShader, const ColourRange& surfaceDensity, float pixelArea,
                        ColourMapName map);

// The area in scene units of one pixel at `distance` from a camera with this projection
// on a target `height` pixels high.
float pixelAreaAt(const glm::mat4& projection, int height, float distance);
