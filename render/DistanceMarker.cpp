// Census rings: a line loop of a given radius around the origin in the x-y plane,
// drawn as 125 instances that the circle shader turns into the ring and its glow.
#include "render/DistanceMarker.h"

#include "render/Gl.h"
#include "render/Shader.h"

#include <cmath>

namespace {

constexpr float kRingStep = 0.05f;  // radians between vertices
constexpr GLsizei kRingInstances = 125;

}  // namespace

std::array<glm::vec3, kRingVertices> buildRing(float radius) {
  std::array<glm::vec3, kRingVertices> ring;
  float angle = 0.0f;
  for (glm::vec3& vertex : ring) {
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    vertex = glm::vec3(c * radius, s * radius, 0.0f);
    angle += kRingStep;
  }
  return ring;
}

void drawDistanceMarker(Shader& circleShader, float radius, const glm::vec3& colour,
                        const glm::mat4& view, const glm::mat4& projection) {
  circleShader.activate();
  circleShader.setMatrix4("view", view);
  circleShader.setMatrix4("projection", projection);
  circleShader.setVector3("scaleColor", colour);

  // 1500 bytes twice a frame: rebuilt per call, nothing kept.
  const std::array<glm::vec3, kRingVertices> ring = buildRing(radius);
  GLuint vertexBuffer = 0;
  glGenBuffers(1, &vertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(ring)), ring.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  glDrawArraysInstanced(GL_LINE_LOOP, 0, kRingVertices, kRingInstances);

  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteBuffers(1, &vertexBuffer);
}
