// The instanced particle draw and its two constant meshes.
#pragma once

#include <glm/glm.hpp>

#include <array>

class Shader;

extern const std::array<glm::vec3, 1> pointMesh;  // one vertex at the particle
extern const std::array<glm::vec3, 91> starMesh;  // offsets of one star's points

// Loads the snapshot of currentIteration (with its census) and draws it with the
// camera's matrices: one point a particle in point mode, an instance of the star mesh
// a particle otherwise.
void drawParticles(Shader& instancingShader);

// For tests and benchmarks: false draws point mode as instances of the one-point mesh, for
// comparison with the plain draw (true, the default).
void usePlainPointDraw(bool on);

// For tests and benchmarks: false draws in the window's own viewport and leaves the points
// out of view to the rasteriser's clipping, for comparison with the doubled viewport (true,
// the default).
void useViewportDoubling(bool on);
