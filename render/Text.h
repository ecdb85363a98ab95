// Glyph cache from the HUD font, and text drawn as one textured quad a character.
#pragma once

#include "app/ViewerState.h"

#include <glm/glm.hpp>

#include <array>
#include <string>
#include <vector>

class Shader;

// Six (x, y, u, v) vertices, two triangles: one glyph's quad as uploaded to textVBO.
using GlyphQuad = std::array<float, 24>;

// Orthographic text projection: x 0..width, y 0..height, depth scale -1.
glm::mat4 textProjection(unsigned int width, unsigned int height);

// The quad of one glyph at pen position (penX, y) on the baseline. Texture row 0 (the
// bitmap's top) lands on the quad's upper edge.
GlyphQuad glyphQuad(const Glyph& glyph, float penX, float y, float scale);

// How far one glyph moves the pen: whole pixels of its advance, times scale.
float glyphAdvance(const Glyph& glyph, float scale);

// Sets the text projection for the current window size, fills glyphMap with codes
// 0..127 of fonts/calibri.ttf (assetPath) at 48 pixels and makes textVAO and textVBO.
void buildGlyphCache(Shader& textShader);

// Draws text with its first pen position at (x, y) on the baseline, in text space:
// pixels of the window as it was at start-up, origin bottom left.
void renderText(Shader& textShader, std::string text, float x, float y, float scale,
                const glm::vec3& colour);

// One string of a batch drawn by renderTextBatch.
struct TextRun {
  std::string text;
  float x, y;  // first pen position on the baseline
  glm::vec3 colour;
};

// Draws many strings at one scale as renderText would, but one draw call per glyph and
// colour instead of one per character: for overlays of hundreds of characters. Uses a
// buffer of its own, made at the first call and kept until the GL context ends.
void renderTextBatch(Shader& textShader, const std::vector<TextRun>& runs, float scale);
