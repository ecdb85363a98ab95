// Glyph cache from the HUD font, and text drawn as one textured quad a character.
#pragma once

#include <glm/glm.hpp>

#include <array>
#include <map>
#include <string>
#include <vector>

class Shader;

// One cached character of the HUD font.
struct Glyph {
  unsigned int textureId;  // GL texture holding the 8-bit coverage bitmap
  glm::ivec2 size;         // bitmap width and rows, pixels
  glm::ivec2 bearing;      // bitmap left and top, pixels from the pen on the baseline
  unsigned int advance;    // pen advance, 1/64 pixel
};
using GlyphMap = std::map<signed char, Glyph>;

// Where the text calls keep the glyphs and the quad they draw with; the caller owns them.
struct TextCache {
  GlyphMap& glyphs;          // character code to glyph
  unsigned int& quadArray;   // vertex array of the text quad
  unsigned int& quadBuffer;  // vertex buffer of the text quad, 96 bytes
};

// The code the glyph cache holds a capital sigma under (DEL, never printed): "log \x7f" is
// drawn as "log Σ".
constexpr char kSigmaCode = 127;

// Six (x, y, u, v) vertices, two triangles: one glyph's quad as uploaded to the quad buffer.
using GlyphQuad = std::array<float, 24>;

// Orthographic text projection: x 0..width, y 0..height, depth scale -1.
glm::mat4 textProjection(unsigned int width, unsigned int height);

// The quad of one glyph at pen position (penX, y) on the baseline. Texture row 0 (the
// bitmap's top) lands on the quad's upper edge.
GlyphQuad glyphQuad(const Glyph& glyph, float penX, float y, float scale);

// How far one glyph moves the pen: whole pixels of its advance, times scale.
float glyphAdvance(const Glyph& glyph, float scale);

// Sets the text projection for a window of width x height, fills the cache's glyphs with
// codes 0..127 of the font at fontPath at 48 pixels and makes its quad. A font that
// cannot be loaded is reported, with its path when namePath is set.
void loadGlyphs(Shader& textShader, unsigned int width, unsigned int height,
                const std::string& fontPath, bool namePath, TextCache cache);

// Draws text with its first pen position at (x, y) on the baseline, in text space:
// pixels of the window as it was at start-up, origin bottom left.
void drawText(Shader& textShader, TextCache cache, const std::string& text, float x, float y,
              float scale, const glm::vec3& colour);

// One string of a batch drawn by drawTextBatch.
struct TextRun {
  std::string text;
  float x, y;  // first pen position on the baseline
  glm::vec3 colour;
};

// Draws many strings at one scale as drawText would, but one draw call per glyph and
// colour instead of one per character: for overlays of hundreds of characters. Uses a
// buffer of its own, made at the first call and kept until the GL context ends.
void drawTextBatch(Shader& textShader, GlyphMap& glyphs, const std::vector<TextRun>& runs,
                   float scale);
