// Glyph cache from the HUD font, and text drawn as one textured quad a character.
#pragma once

#include <glm/glm.hpp>

#include <string>

class Shader;

// Sets the text projection for the current window size, fills glyphMap with codes
// 0..127 of "fonts/calibri.ttf" at 48 pixels and makes textVAO and textVBO.
void buildGlyphCache(Shader& textShader);

// Draws text with its first pen position at (x, y) on the baseline, in the fixed
// start-up text space.
void renderText(Shader& textShader, std::string text, float x, float y, float scale,
                const glm::vec3& colour);
