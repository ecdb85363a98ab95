// Text drawn with the viewer state's glyph cache.
#include "app/ViewerText.h"

#include "app/RunData.h"
#include "app/ViewerState.h"

namespace {

constexpr const char* kFontFile = "fonts/calibri.ttf";

}  // namespace

TextCache viewerTextCache() { return {glyphMap, textVAO, textVBO}; }

void buildGlyphCache(Shader& textShader) {
  // A non-empty assetFolder marks a command-line run, whose load failure names the font file;
  // without arguments it is empty and the message stays bare.
  loadGlyphs(textShader, windowWidth, windowHeight, assetPath(kFontFile), !assetFolder.empty(),
             viewerTextCache());
}

void renderText(Shader& textShader, const std::string& text, float x, float y, float scale,
                const glm::vec3& colour) {
  drawText(textShader, viewerTextCache(), text, x, y, scale, colour);
}

// Takes glyphMap alone: unlike renderText, the batch is not handed textVAO and textVBO, the
// one-quad buffers.
void renderTextBatch(Shader& textShader, const std::vector<TextRun>& runs, float scale) {
  drawTextBatch(textShader, glyphMap, runs, scale);
}
