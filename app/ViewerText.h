// The HUD font of the viewer state: the glyph cache built into glyphMap, textVAO and
// textVBO, and text drawn with it.
#pragma once

#include "render/Text.h"

#include <glm/glm.hpp>

#include <string>
#include <vector>

class Shader;

// glyphMap, textVAO and textVBO as the text calls of render/ take them.
TextCache viewerTextCache();

// Sets the text projection for the current window size, fills glyphMap with codes
// 0..127 of fonts/calibri.ttf (assetPath) at 48 pixels and makes textVAO and textVBO.
// A command-line run names the font file it could not load; the default run keeps the
// bare message.
void buildGlyphCache(Shader& textShader);

// drawText with the viewer's glyph cache.
void renderText(Shader& textShader, const std::string& text, float x, float y, float scale,
                const glm::vec3& colour);

// drawTextBatch with the viewer's glyph cache.
void renderTextBatch(Shader& textShader, const std::vector<TextRun>& runs, float scale);
