// The instanced particle draw and its two constant meshes.
#pragma once

#include <glm/glm.hpp>

#include <array>
#include <cstdint>

class Shader;

extern const std::array<glm::vec3, 1> pointMesh;  // one vertex at the particle
extern const std::array<glm::vec3, 91> starMesh;  // offsets of one star's points

// What one particle draw shows, and how: the particle program's inputs.
struct ParticleDraw {
  const float* positions;   // rows records of x, y, z
  int rows;                 // particles to draw
  std::uint64_t readCount;  // changes whenever the positions do: they are uploaded again
  glm::mat4 view, projection;
  int particleCount;              // uniform "NUM_PARTICLE"
  int markedCount;                // uniform "numberOfMarkedParticles"
  int starIndex;                  // uniform "indexStar"
  int sparkleIndex;               // uniform "sparklingStar"
  float sparklePhase;             // uniform "sinSparkling"
  int pointMode;                  // >= 1 single-point mesh, < 1 star mesh
  float pointSize;                // uniform "pointSize"
  int colorMode;                  // uniform "colorMode"
  float viewScale;                // uniform "viewScale"
  int typeColours = 0;            // uniform "typeColours": 1 colours rows by particle type
  std::array<int, 5> typeEnds{};  // uniform "typeEnd": the first row after types 0 .. 4
};

// Draws the positions it is handed: one point a particle in point mode, an instance of
// the star mesh a particle otherwise.
void drawParticles(Shader& instancingShader, const ParticleDraw& draw);

// For tests and benchmarks: false draws point mode as instances of the one-point mesh, for
// comparison with the plain draw (true, the default).
void usePlainPointDraw(bool on);

// For tests and benchmarks: false draws in the window's own viewport and leaves the points
// out of view to the rasteriser's clipping, for comparison with the doubled viewport (true,
// the default).
void useViewportDoubling(bool on);
