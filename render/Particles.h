// The instanced particle draw and its two constant meshes.
#pragma once

#include <glm/glm.hpp>

#include <array>

class Shader;

extern const std::array<glm::vec3, 1> pointMesh;  // one vertex at the particle
extern const std::array<glm::vec3, 91> starMesh;  // offsets of one star's points

// Loads the snapshot of currentIteration (with its census) and draws it as
// instanced points with the camera's matrices.
void drawParticles(Shader& instancingShader);
