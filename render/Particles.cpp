// The particle draw: one plain point a snapshot row in point mode, one instance of the
// star mesh a row in the star styles.
//
// The draw keeps one instance buffer, two vertex arrays over it and the two mesh
// buffers for the life of the context, so the object count stays fixed however many
// frames run. The instance buffer is refilled only when it is handed new positions:
// a paused view of an unchanged file uploads nothing. Point mode draws in a viewport twice
// the window's size, which lets the shader drop the points out of view where they cost
// the rasteriser nothing. The program handed in is built again once for each colour rule,
// so that a point runs only its own rule's code.
#include "render/Particles.h"

#include "render/Gl.h"
#include "render/ParticleColours.h"
#include "render/Shader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr float kA1 = 1e-4f;  // scene units
constexpr float kA2 = 2e-4f;
constexpr float kA3 = 3e-4f;
constexpr float kA5 = 5e-4f;
constexpr float kA10 = 1e-3f;

constexpr GLsizei kVertexStride = 3 * sizeof(float);  // bytes, one packed vec3
constexpr std::uint64_t kNothingUploaded = ~std::uint64_t{0};
// pointSize from which stars are soft sprites that write no depth (keys 3 and 4); the
// instancing shader's large-star rule uses the same bound.
constexpr float kSoftStarSize = 1.0f;

// GL objects kept across frames; all 0 until the first draw.
struct ParticleBuffers {
  GLuint vertexArray = 0;  // star mesh instanced over the positions
  GLuint pointsArray = 0;  // the positions as plain vertices, one point each
  GLuint instanceBuffer = 0;
  GLuint pointMeshBuffer = 0;
  GLuint starMeshBuffer = 0;
  std::uint64_t uploadedReads = kNothingUploaded;  // the loader's read count at the last upload
  GLint largestViewport[2] = {0, 0};               // the context's GL_MAX_VIEWPORT_DIMS
};
ParticleBuffers buffers;
bool plainPointDraw = true;    // point mode as one plain draw; false: one-point instances
bool viewportDoubling = true;  // points out of view dropped in a doubled viewport

// The instancing program built once for each colour rule (the shader's COLOUR_RULE, 1 to
// 4): the software rasteriser runs both sides of every branch, so one program choosing by
// its uniforms pays for every rule on every point. All four are made together, on the
// first draw with a program, so the object count stays fixed whatever the colours.
enum ColourRule { kStarColours = 1, kTypeColours, kDistanceColours, kValueColours };
struct RulePrograms {
  unsigned long long from = 0;  // the build of the program they were made from
  std::array<std::unique_ptr<Shader>, 4> programs;
};
RulePrograms rulePrograms;

void deleteRulePrograms() {
  for (std::unique_ptr<Shader>& program : rulePrograms.programs) {
    if (program != nullptr && glIsProgram(program->programId)) glDeleteProgram(program->programId);
    program.reset();
  }
  rulePrograms.from = 0;
}

// The program to draw with: instancingShader's own build for the rule, or instancingShader
// itself where that build failed (it did too, then: the failure was printed once already).
Shader& programForRule(Shader& instancingShader, int rule) {
  const std::unique_ptr<Shader>& first = rulePrograms.programs[0];
  if (rulePrograms.from != instancingShader.buildNumber() || first == nullptr ||
      !glIsProgram(first->programId)) {
    deleteRulePrograms();
    if (!instancingShader.linked()) return instancingShader;
    for (int r = kStarColours; r <= kValueColours; ++r)
      rulePrograms.programs[r - 1] = std::make_unique<Shader>(
          instancingShader.withDefines("#define COLOUR_RULE " + std::to_string(r) + "\n"));
    rulePrograms.from = instancingShader.buildNumber();
  }
  Shader& built = *rulePrograms.programs[rule - 1];
  return built.linked() ? built : instancingShader;
}

int colourRule(const ParticleDraw& draw, int rows) {
  if (draw.colorMode == 1) return kDistanceColours;
  if (particleValuesShown(rows)) return kValueColours;
  return draw.typeColours == 1 ? kTypeColours : kStarColours;
}

GLuint uploadMesh(const glm::vec3* vertices, size_t count) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(glm::vec3)), vertices,
               GL_STATIC_DRAW);
  return buffer;
}

// Makes the kept objects on the first draw, and again if the context they lived in is gone.
void ensureBuffers() {
  if (buffers.vertexArray != 0 && glIsVertexArray(buffers.vertexArray)) return;
  glGenVertexArrays(1, &buffers.vertexArray);
  glGenBuffers(1, &buffers.instanceBuffer);
  buffers.uploadedReads = kNothingUploaded;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, buffers.largestViewport);
  buffers.pointMeshBuffer = uploadMesh(pointMesh.data(), pointMesh.size());
  buffers.starMeshBuffer = uploadMesh(starMesh.data(), starMesh.size());

  glBindVertexArray(buffers.vertexArray);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, buffers.instanceBuffer);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
  glVertexAttribDivisor(1, 1);  // one position per instance

  // Point mode: the same positions, one vertex each. The mesh offset (attribute 0) is
  // left disabled and reads its constant value.
  glGenVertexArrays(1, &buffers.pointsArray);
  glBindVertexArray(buffers.pointsArray);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Puts new positions in the instance buffer (bound on entry). Returns the rows to draw.
int uploadToInstanceBuffer(const ParticleDraw& draw) {
  const int rows = draw.rows > 0 ? draw.rows : 0;
  if (draw.readCount != buffers.uploadedReads) {
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(rows) * kVertexStride;
    glBufferData(GL_ARRAY_BUFFER, bytes, bytes > 0 ? draw.positions : nullptr, GL_STREAM_DRAW);
    buffers.uploadedReads = draw.readCount;
  }
  return rows;
}

// Doubles the viewport about its centre for the particle draw, so that the shader can drop
// the points out of view off the window, where the rasteriser culls them at once. Only
// where that leaves every other point on its pixel and the drop spot (a quarter of the
// size below and left of the origin) off the framebuffer: even sizes, room under the
// largest viewport, an origin near the framebuffer's. Returns whether it did.
bool doubleViewport(const GLint (&viewport)[4]) {
  const GLint* largest = buffers.largestViewport;
  const GLint x = viewport[0], y = viewport[1], width = viewport[2], height = viewport[3];
  if (!viewportDoubling || width % 2 != 0 || height % 2 != 0 || 2 * width > largest[0] ||
      2 * height > largest[1] || 4 * x + 4 > width || 4 * y + 4 > height)
    return false;
  const GLint doubled[4] = {x - width / 2, y - height / 2, 2 * width, 2 * height};
  glViewport(doubled[0], doubled[1], doubled[2], doubled[3]);
  GLint taken[4];
  glGetIntegerv(GL_VIEWPORT, taken);
  if (taken[0] == doubled[0] && taken[1] == doubled[1] && taken[2] == doubled[2] &&
      taken[3] == doubled[3])
    return true;
  glViewport(x, y, width, height);  // clamped by the driver: the mapping would move
  return false;
}

}  // namespace

const std::array<glm::vec3, 1> pointMesh = {glm::vec3(0.0f, 0.0f, 0.0f)};

// Centre, six axis rays at 1e-4 .. 1e-3, twelve edge and eight corner diagonals.
// clang-format off
const std::array<glm::vec3, 91> starMesh = {
    glm::vec3(0, 0, 0),
    // axis pattern A at 1e-4, 2e-4, 3e-4
    {0, kA1, 0}, {0, -kA1, 0}, {kA1, 0, 0}, {-kA1, 0, 0}, {0, 0, kA1}, {0, 0, -kA1},
    {0, kA2, 0}, {0, -kA2, 0}, {kA2, 0, 0}, {-kA2, 0, 0}, {0, 0, kA2}, {0, 0, -kA2},
    {0, kA3, 0}, {0, -kA3, 0}, {kA3, 0, 0}, {-kA3, 0, 0}, {0, 0, kA3}, {0, 0, -kA3},
    // axis pattern B (y first negative) at 1e-3, 5e-4
    {0, -kA10, 0}, {0, kA10, 0}, {kA10, 0, 0}, {-kA10, 0, 0}, {0, 0, kA10}, {0, 0, -kA10},
    {0, -kA5, 0}, {0, kA5, 0}, {kA5, 0, 0}, {-kA5, 0, 0}, {0, 0, kA5}, {0, 0, -kA5},
    // edge pattern E and corner pattern C at 1e-4
    {0, -kA1, -kA1}, {0, kA1, -kA1}, {0, -kA1, kA1}, {0, kA1, kA1},
    {kA1, 0, -kA1}, {-kA1, 0, -kA1}, {kA1, 0, kA1}, {-kA1, 0, kA1},
    {kA1, -kA1, 0}, {-kA1, -kA1, 0}, {kA1, kA1, 0}, {-kA1, kA1, 0},
    {-kA1, -kA1, -kA1}, {-kA1, -kA1, kA1}, {-kA1, kA1, kA1}, {kA1, kA1, kA1},
    {kA1, kA1, -kA1}, {kA1, -kA1, -kA1}, {-kA1, kA1, -kA1}, {kA1, -kA1, kA1},
    // edge and corner at 2e-4
    {0, -kA2, -kA2}, {0, kA2, -kA2}, {0, -kA2, kA2}, {0, kA2, kA2},
    {kA2, 0, -kA2}, {-kA2, 0, -kA2}, {kA2, 0, kA2}, {-kA2, 0, kA2},
    {kA2, -kA2, 0}, {-kA2, -kA2, 0}, {kA2, kA2, 0}, {-kA2, kA2, 0},
    {-kA2, -kA2, -kA2}, {-kA2, -kA2, kA2}, {-kA2, kA2, kA2}, {kA2, kA2, kA2},
    {kA2, kA2, -kA2}, {kA2, -kA2, -kA2}, {-kA2, kA2, -kA2}, {kA2, -kA2, kA2},
    // edge and corner at 5e-4
    {0, -kA5, -kA5}, {0, kA5, -kA5}, {0, -kA5, kA5}, {0, kA5, kA5},
    {kA5, 0, -kA5}, {-kA5, 0, -kA5}, {kA5, 0, kA5}, {-kA5, 0, kA5},
    {kA5, -kA5, 0}, {-kA5, -kA5, 0}, {kA5, kA5, 0}, {-kA5, kA5, 0},
    {-kA5, -kA5, -kA5}, {-kA5, -kA5, kA5}, {-kA5, kA5, kA5}, {kA5, kA5, kA5},
    {kA5, kA5, -kA5}, {kA5, -kA5, -kA5}, {-kA5, kA5, -kA5}, {kA5, -kA5, kA5},
};
// clang-format on

void drawParticles(Shader& instancingShader, const ParticleDraw& draw) {
  ensureBuffers();

  glBindBuffer(GL_ARRAY_BUFFER, buffers.instanceBuffer);
  const int rows = uploadToInstanceBuffer(draw);

  // The mesh follows pointMode on every frame. A one-vertex mesh drawn as instances
  // costs far more than the same points drawn plainly, so point mode draws the
  // positions as vertices, the offset fixed at the mesh's one point.
  const bool points = draw.pointMode > 0;
  const bool plain = points && plainPointDraw;
  if (plain) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(buffers.pointsArray);
    glVertexAttrib3fv(0, &pointMesh[0].x);
  } else {
    glBindVertexArray(buffers.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, points ? buffers.pointMeshBuffer : buffers.starMeshBuffer);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  Shader& program = programForRule(instancingShader, colourRule(draw, rows));
  program.activate();
  program.setMatrix4("view", draw.view);
  program.setMatrix4("projection", draw.projection);
  program.setInt("indexStar", draw.starIndex);
  program.setInt("sparklingStar", draw.sparkleIndex);
  program.setFloat("sinSparkling", draw.sparklePhase);
  program.setInt("NUM_PARTICLE", draw.particleCount);
  program.setInt("numberOfMarkedParticles", draw.markedCount);
  program.setFloat("pointSize", draw.pointSize);
  program.setInt("colorMode", draw.colorMode);
  program.setFloat("viewScale", draw.viewScale);
  program.setInt("rowFromVertex", plain ? 1 : 0);
  applyParticleColours(program, rows, plain);
  // Rows that hold particle types in order (an HDF5 snapshot) are coloured by type.
  program.setInt("typeColours", draw.typeColours);
  for (int t = 0; t < 5; ++t)
    program.setInt("typeEnd[" + std::to_string(t) + "]", draw.typeEnds[t]);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // Only point mode: the star styles measured slower with it. A star is a batch of its own
  // 91 points, so clipping sends few points down the slow path, while every dropped point
  // still passes through the rasteriser's set-up.
  const bool doubled = points && doubleViewport(viewport);
  program.setInt("doubledViewport", doubled ? 1 : 0);

  const GLsizei vertices =
      points ? static_cast<GLsizei>(pointMesh.size()) : static_cast<GLsizei>(starMesh.size());
  // The large stars' transparent halos must hide nothing behind them: they write no
  // depth, so they overlap by blending alone (rings and text drawn before still hide
  // them). Points and the smallest stars, a pixel or two of flat colour, keep writing it.
  const bool softStars = !points && draw.pointSize >= kSoftStarSize;
  GLboolean depthWrites = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  if (softStars) glDepthMask(GL_FALSE);
  if (rows > 0 && plain) glDrawArrays(GL_POINTS, 0, rows);
  if (rows > 0 && !plain) glDrawArraysInstanced(GL_POINTS, 0, vertices, rows);
  glDepthMask(depthWrites);
  if (doubled) glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glBindVertexArray(0);
  instancingShader.activate();  // the caller's program stays the current one
}

void usePlainPointDraw(bool on) { plainPointDraw = on; }

void useViewportDoubling(bool on) { viewportDoubling = on; }
