// Glyph quad arithmetic and the text projection, without a GL context.
#include "render/Text.h"

#include <gtest/gtest.h>

#include <glm/gtc/type_ptr.hpp>

namespace {

// The 7 fills a field that no expected value here depends on, so it can be the same for each
// glyph.
Glyph glyph(int width, int rows, int left, int top, unsigned int advance) {
  return Glyph{7, glm::ivec2(width, rows), glm::ivec2(left, top), advance};
}

TEST(GlyphQuad, CornersFollowBearingAndSize) {
  struct Case {
    const char* name;
    Glyph glyph;
    float penX, y, scale;
    float left, bottom, right, top;
  };
  // The second case by hand: left is 100 + 2 x 0.5 = 101, bottom is 50 - (40 - 30) x 0.5 = 45, and
  // the full size then gives right 111 and top 65.
  const Case cases[] = {
      {"sits on the baseline", glyph(20, 40, 2, 40, 0), 100, 50, 1, 102, 50, 122, 90},
      {"descender reaches below the baseline by (rows - top) x scale", glyph(20, 40, 2, 30, 0), 100,
       50, 0.5f, 101, 45, 111, 65},
      {"negative left bearing starts before the pen", glyph(10, 10, -3, 5, 0), 10, 20, 2, 4, 10, 24,
       30},
      {"raised glyph (a quote mark) floats above the baseline", glyph(4, 6, 1, 30, 0), 0, 0, 1, 1,
       24, 5, 30},
      {"blank glyph (a space) is a point at the pen", glyph(0, 0, 0, 0, 0), 30, 40, 0.2f, 30, 40,
       30, 40},
      // 2^24 + 1 rows is not a float: only the integer difference gives exactly 2^24.
      {"descent taken in integers", glyph(0, 16777217, 0, 1, 0), 0, 0, 1, 0, -16777216.0f, 0, 0},
  };
  for (const Case& c : cases) {
    const GlyphQuad q = glyphQuad(c.glyph, c.penX, c.y, c.scale);
    // Two triangles share the diagonal from top left to bottom right, so those corners appear
    // twice. The texture's v is 0 at the top edge and 1 at the bottom.
    const GlyphQuad expected = {c.left,  c.top,    0, 0,  //
                                c.left,  c.bottom, 0, 1,  //
                                c.right, c.bottom, 1, 1,  //
                                c.left,  c.top,    0, 0,  //
                                c.right, c.bottom, 1, 1,  //
                                c.right, c.top,    1, 0};
    EXPECT_EQ(q, expected) << c.name;
  }
}

TEST(GlyphQuad, AdvanceMovesWholePixelsTimesScale) {
  struct Case {
    unsigned int advance;
    float scale, moved;
  };
  // Advances count 64ths of a pixel, and the remainder is dropped before scaling: 1000 / 64 is
  // 15.625, so a scale of 0.2 moves 15 x 0.2, not 3.125.
  const Case cases[] = {
      {1000, 1, 15}, {1000, 0.2f, 15 * 0.2f},       {1023, 1, 15}, {63, 1, 0}, {64, 0.5f, 0.5f},
      {0, 3, 0},     {0xFFFFFFFFu, 1, 67108863.0f},  // shifted as unsigned: no sign bit dragged in
  };
  for (const Case& c : cases)
    EXPECT_EQ(glyphAdvance(glyph(0, 0, 0, 0, c.advance), c.scale), c.moved) << c.advance;
}

TEST(TextProjection, MapsTheStartUpWindowOntoClipSpace) {
  const glm::mat4 m = textProjection(800, 600);
  // glm takes its values column by column, so the last four are the translation that puts the
  // window's origin at the bottom left corner of clip space.
  const glm::mat4 expected(2.0f / 800, 0, 0, 0,  //
                           0, 2.0f / 600, 0, 0,  //
                           0, 0, -1, 0,          //
                           -1, -1, 0, 1);
  EXPECT_EQ(m, expected);
  EXPECT_EQ(m * glm::vec4(800, 600, 0, 1), glm::vec4(1, 1, 0, 1));
  EXPECT_EQ(m * glm::vec4(0, 0, 0, 1), glm::vec4(-1, -1, 0, 1));
  EXPECT_EQ(textProjection(1920, 1080)[0][0], 2.0f / 1920);
}

}  // namespace
