// Glyph cache (FreeType bitmaps of codes 0..127 as single-channel textures) and the
// text renderer that draws one string as a row of textured quads.
#include "render/Text.h"

#include "render/Gl.h"
#include "render/Shader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <map>
#include <utility>

namespace {

constexpr FT_UInt kPixelHeight = 48;                  // pixels; width 0 follows the height
constexpr int kCachedCodes = 128;                     // the 7-bit range, control codes included
constexpr GLsizeiptr kQuadBytes = sizeof(GlyphQuad);  // 96: six vertices of four floats
constexpr FT_ULong kCapitalSigma = 0x03A3;            // Unicode's Greek capital sigma

// One glyph texture from the bitmap FreeType has just rendered into the slot.
unsigned int uploadGlyphBitmap(const FT_Bitmap& bitmap) {
  unsigned int texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, static_cast<GLsizei>(bitmap.width),
               static_cast<GLsizei>(bitmap.rows), 0, GL_RED, GL_UNSIGNED_BYTE, bitmap.buffer);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return texture;
}

// Renders every cached code of the face; a null face (font not opened) fails each load.
void cacheGlyphs(FT_Face face, GlyphMap& glyphs) {
  for (int code = 0; code < kCachedCodes; ++code) {
    // The unprinted DEL code holds the one letter beyond ASCII the HUD writes.
    const FT_ULong character = code == kSigmaCode ? kCapitalSigma : static_cast<FT_ULong>(code);
    if (FT_Load_Char(face, character, FT_LOAD_RENDER) != 0) {
      std::printf("ERROR::FREETYTPE: Failed to load Glyph");
      continue;
    }
    const FT_GlyphSlot slot = face->glyph;
    const Glyph glyph = {
        uploadGlyphBitmap(slot->bitmap),
        glm::ivec2(static_cast<int>(slot->bitmap.width), static_cast<int>(slot->bitmap.rows)),
        glm::ivec2(slot->bitmap_left, slot->bitmap_top),
        static_cast<unsigned int>(slot->advance.x)};
    glyphs.insert_or_assign(static_cast<signed char>(code), glyph);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The text quad: one 96-byte dynamic buffer rewritten for every character.
void createTextQuad(TextCache cache) {
  glGenVertexArrays(1, &cache.quadArray);
  glGenBuffers(1, &cache.quadBuffer);
  glBindVertexArray(cache.quadArray);
  glBindBuffer(GL_ARRAY_BUFFER, cache.quadBuffer);
  glBufferData(GL_ARRAY_BUFFER, kQuadBytes, nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
}

// The cached glyph of a byte; a byte never cached gets an all-zero entry that draws
// nothing and does not move the pen.
const Glyph& glyphFor(GlyphMap& glyphs, char byte) {
  const Glyph none = {0, glm::ivec2(0, 0), glm::ivec2(0, 0), 0};
  return glyphs.try_emplace(static_cast<signed char>(byte), none).first->second;
}

}  // namespace

glm::mat4 textProjection(unsigned int width, unsigned int height) {
  return glm::ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height));
}

GlyphQuad glyphQuad(const Glyph& glyph, float penX, float y, float scale) {
  const float xpos = penX + static_cast<float>(glyph.bearing.x) * scale;
  // The descent below the baseline is taken in whole pixels before scaling.
  const float ypos = y - static_cast<float>(glyph.size.y - glyph.bearing.y) * scale;
  const float w = static_cast<float>(glyph.size.x) * scale;
  const float h = static_cast<float>(glyph.size.y) * scale;
  return {xpos,     ypos + h, 0.0f, 0.0f,  //
          xpos,     ypos,     0.0f, 1.0f,  //
          xpos + w, ypos,     1.0f, 1.0f,  //
          xpos,     ypos + h, 0.0f, 0.0f,  //
          xpos + w, ypos,     1.0f, 1.0f,  //
          xpos + w, ypos + h, 1.0f, 0.0f};
}

float glyphAdvance(const Glyph& glyph, float scale) {
  return static_cast<float>(glyph.advance >> 6) * scale;  // 1/64 pixel to whole pixels
}

void loadGlyphs(Shader& textShader, unsigned int width, unsigned int height,
                const std::string& fontPath, bool namePath, TextCache cache) {
  textShader.activate();
  textShader.setMatrix4("projectionText", textProjection(width, height));

  // Handles stay null after a failed step; FreeType then refuses each later call
  // with an error code instead of touching them.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    std::printf("ERROR::FREETYPE: Could not init FreeType Library");
    library = nullptr;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) {
    std::printf("ERROR::FREETYPE: Failed to load font");
    if (namePath) std::printf(" %s\n", fontPath.c_str());
    face = nullptr;  // FreeType leaves the handle as it was on failure
  }
  FT_Set_Pixel_Sizes(face, 0, kPixelHeight);

  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // glyph rows are tightly packed bytes
  cacheGlyphs(face, cache.glyphs);

  FT_Done_Face(face);
  FT_Done_FreeType(library);

  createTextQuad(cache);
}

void drawText(Shader& textShader, TextCache cache, const std::string& text, float x, float y,
              float scale, const glm::vec3& colour) {
  textShader.activate();
  textShader.setVector3("textColor", colour);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(cache.quadArray);

  float penX = x;
  for (const char byte : text) {
    const Glyph& glyph = glyphFor(cache.glyphs, byte);
    const GlyphQuad quad = glyphQuad(glyph, penX, y, scale);
    glBindTexture(GL_TEXTURE_2D, glyph.textureId);
    glBindBuffer(GL_ARRAY_BUFFER, cache.quadBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, kQuadBytes, quad.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    penX += glyphAdvance(glyph, scale);
  }

  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // also when the string was empty
}

void drawTextBatch(Shader& textShader, GlyphMap& glyphs, const std::vector<TextRun>& runs,
                   float scale) {
  static unsigned int batchVao = 0, batchVbo = 0;
  if (batchVao == 0) {
    glGenVertexArrays(1, &batchVao);
    glGenBuffers(1, &batchVbo);
    glBindVertexArray(batchVao);
    glBindBuffer(GL_ARRAY_BUFFER, batchVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
  }
  // Quads gathered by colour and glyph texture, each run's pen moving as in drawText.
  std::map<std::pair<std::array<float, 3>, unsigned int>, std::vector<float>> batches;
  for (const TextRun& run : runs) {
    float penX = run.x;
    std::vector<float>* last = nullptr;
    unsigned int lastTexture = 0;
    for (const char byte : run.text) {
      const Glyph& glyph = glyphFor(glyphs, byte);
      if (last == nullptr || glyph.textureId != lastTexture) {
        last = &batches[{{run.colour.r, run.colour.g, run.colour.b}, glyph.textureId}];
        lastTexture = glyph.textureId;
      }
      const GlyphQuad quad = glyphQuad(glyph, penX, run.y, scale);
      last->insert(last->end(), quad.begin(), quad.end());
      penX += glyphAdvance(glyph, scale);
    }
  }
  textShader.activate();
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(batchVao);
  glBindBuffer(GL_ARRAY_BUFFER, batchVbo);
  for (const auto& [key, vertices] : batches) {
    textShader.setVector3("textColor", glm::vec3(key.first[0], key.first[1], key.first[2]));
    glBindTexture(GL_TEXTURE_2D, key.second);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 4));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
}
