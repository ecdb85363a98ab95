// The colour-map tables and their textures, one per map, kept for the context's life.
#include "render/ColourMap.h"

#include "render/ColourMapTables.h"
#include "render/Gl.h"

#include <algorithm>

namespace {

// Looks colours up in one shared set of tables, on the CPU by rounding a position to an entry, or
// on the GPU through textures uploaded lazily from those tables and cached by map.
constexpr int kEntries = 256;

const float (*tableOf(ColourMapName map))[3] {
  return map == ColourMapName::magma ? kMagma : kViridis;
}

GLuint textures[2] = {0, 0};

}  // namespace

glm::vec3 colourMapAt(ColourMapName map, float t) {
  const float clamped = t > 0 ? std::min(t, 1.0f) : 0.0f;  // NaN goes to the bottom
  // Rounds to nearest: t = 0.5 gives 127.5 + 0.5, entry 128; t = 1 gives 255.5, cut to 255.
  const int entry = std::min(kEntries - 1, static_cast<int>(clamped * (kEntries - 1) + 0.5f));
  const float* rgb = tableOf(map)[entry];
  return {rgb[0], rgb[1], rgb[2]};
}

unsigned int colourMapTexture(ColourMapName map) {
  GLuint& texture = textures[map == ColourMapName::magma ? 1 : 0];
  // A cached name the current context doesn't know as a texture is replaced by a new one.
  if (texture != 0 && glIsTexture(texture)) return texture;
  glGenTextures(1, &texture);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, kEntries, 1, 0, GL_RGB, GL_FLOAT, tableOf(map));
  // Only level 0 exists, so the default mipmapped minifying filter would leave the texture
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texture;
}
