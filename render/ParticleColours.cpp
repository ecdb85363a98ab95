// The quantity's buffer, kept for the context's life and refilled only when its values
// change; without a quantity the attribute stays off and reads its constant.
#include "render/ParticleColours.h"

#include "render/Gl.h"
#include "render/Shader.h"

#include <cmath>
#include <vector>

namespace {

constexpr GLuint kValueAttribute = 2;  // aValue of the instancing shader
constexpr GLint kMapUnit = 1;          // texture unit of the colour map

struct ValueBuffer {
  GLuint buffer = 0;
  bool filled = false;
  std::uint64_t version = 0;
  int count = 0;
};
ValueBuffer kept;
const ParticleValues* current = nullptr;
glm::vec3 colourCentre(0.0f);

// The program draws a value below this in grey: no value (NaN) is sent as it, since GLSL
// need not keep a NaN. Empty when every value is a number.
constexpr float kMissingValue = -3.0e38f;
std::vector<float> withMissingMarked(const float* values, int count) {
  std::vector<float> marked;
  for (int i = 0; i < count; ++i) {
    if (!std::isnan(values[i])) continue;
    if (marked.empty()) marked.assign(values, values + count);
    marked[static_cast<std::size_t>(i)] = kMissingValue;
  }
  return marked;
}

}  // namespace

void useParticleValues(const ParticleValues* values) { current = values; }

void useColourCentre(const glm::vec3& centre) { colourCentre = centre; }

bool particleValuesShown(int rows) {
  // Values for fewer rows than are drawn would be read past their buffer's end.
  return current != nullptr && current->values != nullptr && current->count > 0 &&
         current->count >= rows;
}

void applyParticleColours(Shader& instancingShader, int rows, bool valuePerVertex) {
  instancingShader.setVector3("colourCentre", colourCentre);
  const bool on = particleValuesShown(rows);
  instancingShader.setInt("colourSource", on ? 1 : 0);
  if (!on) {
    glDisableVertexAttribArray(kValueAttribute);
    return;
  }
  if (kept.buffer == 0 || !glIsBuffer(kept.buffer)) {
    glGenBuffers(1, &kept.buffer);
    kept.filled = false;
  }
  glBindBuffer(GL_ARRAY_BUFFER, kept.buffer);
  if (!kept.filled || kept.version != current->version || kept.count != current->count) {
    const std::vector<float> marked = withMissingMarked(current->values, current->count);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(current->count * sizeof(float)),
                 marked.empty() ? current->values : marked.data(), GL_STREAM_DRAW);
    kept = {kept.buffer, true, current->version, current->count};
  }
  glEnableVertexAttribArray(kValueAttribute);
  glVertexAttribPointer(kValueAttribute, 1, GL_FLOAT, GL_FALSE, sizeof(float), nullptr);
  glVertexAttribDivisor(kValueAttribute, valuePerVertex ? 0 : 1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  const ColourRange& r = current->range;
  const bool log = r.scale == ColourScale::log;
  const glm::vec3 range =
      log ? glm::vec3(std::log10(r.low), std::log10(r.high), 1.0f) : glm::vec3(r.low, r.high, 0.0f);
  instancingShader.setVector3("valueRange", range);
  instancingShader.setInt("colourMap", kMapUnit);
  glActiveTexture(GL_TEXTURE0 + kMapUnit);
  glBindTexture(GL_TEXTURE_2D, colourMapTexture(current->map));
  glActiveTexture(GL_TEXTURE0);
}
