// Census rings: a circle of a given radius around the origin in the x-y plane.
#pragma once

#include <glm/glm.hpp>

#include <array>

class Shader;

constexpr int kRingVertices = 125;  // vertices per ring, 0.05 rad apart

// The ring's vertices: angle from 0 in steps of 0.05 rad, counter-clockwise seen from +z.
std::array<glm::vec3, kRingVertices> buildRing(float radius);

// Draws the ring with the given view and projection matrices.
void drawDistanceMarker(Shader& circleShader, float radius, const glm::vec3& colour,
                        const glm::mat4& view, const glm::mat4& projection);
