// Panel shapes as text-program quads: a 256-texel coverage ramp gives each shape its
// opacity, and runs of one colour go out in one draw.
#include "render/Panel.h"

#include "render/Gl.h"
#include "render/Shader.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRampTexels = 256;  // coverage 0/255 .. 255/255
constexpr int kFloatsPerVertex = 4;
constexpr int kVerticesPerQuad = 6;

unsigned int panelVao = 0;
unsigned int panelVbo = 0;
unsigned int rampTexture = 0;

void createPanelObjects() {
  unsigned char ramp[kRampTexels];
  // Texel i holds i, which the normalised red channel returns as i/255.
  for (int i = 0; i < kRampTexels; ++i) ramp[i] = static_cast<unsigned char>(i);
  glGenTextures(1, &rampTexture);
  glBindTexture(GL_TEXTURE_2D, rampTexture);
  GLint unpackAlignment = 4;
  // The alignment is context-wide state, so the old value is kept and put back after the upload.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, kRampTexels, 1, 0, GL_RED, GL_UNSIGNED_BYTE, ramp);
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
  // Nearest texel: one opacity a texel, never a blend of two neighbours.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);

  glGenVertexArrays(1, &panelVao);
  glGenBuffers(1, &panelVbo);
  glBindVertexArray(panelVao);
  glBindBuffer(GL_ARRAY_BUFFER, panelVbo);
  glEnableVertexAttribArray(0);
  // One attribute carries all four floats: x and y, then the texture coordinates. The vertex array
  // remembers the buffer bound at this call, so unbinding it afterwards is harmless.
  glVertexAttribPointer(0, kFloatsPerVertex, GL_FLOAT, GL_FALSE, kFloatsPerVertex * sizeof(float),
                        nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
}

// The centre of the ramp texel whose coverage is nearest the opacity.
float rampU(float opacity) {
  const float clamped = std::clamp(opacity, 0.0f, 1.0f);
  // Opacity 0.5 gives 127.5, rounded to texel 128, so u is 128.5 / 256 and the coverage 128/255.
  // The half texel keeps u away from the border between two texels.
  const int texel = static_cast<int>(std::lround(clamped * (kRampTexels - 1)));
  return (static_cast<float>(texel) + 0.5f) / kRampTexels;
}

void appendQuad(std::vector<float>& vertices, const PanelQuad& quad) {
  const float u = rampU(quad.opacity);
  // Two triangles share the diagonal from corner 0 to corner 2, which is why corners must go
  // around the shape. The v of 0.5 is the middle of the ramp's single row.
  for (int corner : {0, 1, 2, 0, 2, 3}) {
    vertices.insert(vertices.end(), {quad.corners[corner].x, quad.corners[corner].y, u, 0.5f});
  }
}

}  // namespace

PanelQuad panelRectangle(float x0, float y0, float x1, float y1, const glm::vec3& colour,
                         float opacity) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, colour, opacity};
}

PanelQuad panelSegment(glm::vec2 a, glm::vec2 b, float width, const glm::vec3& colour,
                       float opacity) {
  const glm::vec2 along = b - a;
  const float length = std::hypot(along.x, along.y);
  // A zero length would divide by zero, so a point takes the x direction instead.
  const glm::vec2 unit = length > 0.0f ? along / length : glm::vec2(1.0f, 0.0f);
  const glm::vec2 side = glm::vec2(-unit.y, unit.x) * (width * 0.5f);
  // A point is stretched along x so that it still shows as a square of that width.
  const glm::vec2 ends = length > 0.0f ? glm::vec2(0.0f) : unit * (width * 0.5f);
  // From (0, 0) to (10, 0) at width 2, side is (0, 1) and the corners are (0, -1), (10, -1), (10,
  // 1), (0, 1). A point at (5, 5) spans 4 to 6 both ways.
  return {{a - ends - side, b + ends - side, b + ends + side, a - ends + side}, colour, opacity};
}

void drawPanelQuads(Shader& textShader, const std::vector<PanelQuad>& quads) {
  if (quads.empty()) return;
  if (panelVao == 0) createPanelObjects();
  // Kept so that depth testing is switched back on at the end only if it was on before.
  const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  textShader.activate();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, rampTexture);
  glBindVertexArray(panelVao);
  glBindBuffer(GL_ARRAY_BUFFER, panelVbo);

  std::vector<float> vertices;
  for (size_t first = 0; first < quads.size();) {
    // Only neighbours of equal colour are joined: red, red, blue, red takes three draws. Gathering
    // all the reds would change which shape covers which.
    size_t last = first;
    while (last < quads.size() && quads[last].colour == quads[first].colour) ++last;
    vertices.clear();
    for (size_t i = first; i < last; ++i) appendQuad(vertices, quads[i]);
    textShader.setVector3("textColor", quads[first].colour);
    // Each run gets fresh storage, so draws already issued keep the vertices they were given.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>((last - first) * kVerticesPerQuad));
    first = last;
  }

  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (depthTest) glEnable(GL_DEPTH_TEST);
}
