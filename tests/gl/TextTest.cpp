// The glyph cache and renderText in a hidden window: failure reports, what lands in
// the framebuffer, the GL bindings left behind and the entries added to glyphMap.
#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "render/Shader.h"
#include "render/Text.h"
#include "support/CaptureStdout.h"
#include "support/E2e.h"
#include "support/GlContext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests glyph loading and text drawing by their effects: printed output, the entries of glyphMap,
// queried GL state and pixels read back from an 800 by 600 frame. Set-up resets the viewer's
// state, moves into a working folder and builds the text shader there. A test then calls build(),
// which fills glyphMap and makes the quad's vertex array and buffer, before it draws. Pixel tests
// either measure the ink in one frame or compare two frames with a clear in between. The cache and
// the quad are globals, so tear-down deletes their GL objects before it resets the state.
constexpr int kWidth = 800, kHeight = 600;

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A working folder made current for the test; with or without the font.
class TextDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    ASSERT_NE(glTestWindow(), nullptr);
    // On success getcwd returns the buffer it was given, which is what the comparison relies on.
    ASSERT_EQ(getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
    // The shader and font paths are relative, so this has to come before the shader is built.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    const std::string shaderOutput = captureStdout(
        [&] { shader_ = std::make_unique<Shader>("shaders/text.vs", "shaders/text.fs"); });
    ASSERT_EQ(shaderOutput, "");
    // Leaves a black frame, so whatever is lit later was put there by the test.
    clear();
  }
  void TearDown() override {
    // Entries without a texture hold 0, which glDeleteTextures ignores, so the zero entries made
    // for uncached bytes need no special case.
    for (const auto& entry : glyphMap) glDeleteTextures(1, &entry.second.textureId);
    glDeleteVertexArrays(1, &textVAO);
    glDeleteBuffers(1, &textVBO);
    // gtest runs TearDown even after a fatal failure in SetUp, when the shader may not have been
    // built yet.
    if (shader_) glDeleteProgram(shader_->programId);
    glUseProgram(0);
    ASSERT_EQ(chdir(oldCwd_), 0);
    // Comes last, because the deletions above still read their names from the viewer's globals.
    resetViewerState();
  }

  std::string build() {
    return captureStdout([&] { buildGlyphCache(*shader_); });
  }
  std::string draw(const std::string& text, float x, float y, float scale, glm::vec3 colour) {
    return captureStdout([&] { renderText(*shader_, text, x, y, scale, colour); });
  }
  static void clear() {
    // Black matters: inkOf() counts a pixel as lit when its red, green or blue is not zero. Alpha
    // is 1 here, so it cannot serve as that test.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Row 0 is the bottom of the window, as in GL, so y in a frame runs the same way as the y given
  // to draw().
  static std::vector<std::uint8_t> frame() { return readPixelsRgba(0, 0, kWidth, kHeight); }

  e2e::WorkDir dir_;
  char oldCwd_[4096];
  std::unique_ptr<Shader> shader_;
};

// Runtime files of the source tree: shaders and fonts.
class TextWithFont : public TextDrawing {};

// Only the shaders: "fonts/calibri.ttf" cannot be opened.
class TextWithoutFont : public TextDrawing {
 protected:
  void SetUp() override {
    // Done before the base set-up enters the folder. remove() takes away a single entry, so
    // "fonts" has to be a link or an empty directory; it throws on a filled one.
    std::filesystem::remove(dir_.file("fonts"));
    TextDrawing::SetUp();
  }
};

// Lit pixels of an RGBA frame, and the box holding them.
struct Ink {
  int count = 0;
  // Start inverted, so the first lit pixel sets all four: one pixel at (3, 7) gives left = right =
  // 3 and bottom = top = 7. With no ink, right stays at -1.
  int left = kWidth, bottom = kHeight, right = -1, top = -1;  // inclusive pixel bounds
  std::uint8_t maxRed = 0, maxGreen = 0, maxBlue = 0;
  bool onlyRedAndGreen = true;  // no blue anywhere
};
Ink inkOf(const std::vector<std::uint8_t>& rgba) {
  Ink ink;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Four bytes a pixel, row by row: (2, 1) starts at (1 * 800 + 2) * 4 = 3208.
      const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.bottom = std::min(ink.bottom, y);
      ink.top = std::max(ink.top, y);
      ink.maxRed = std::max(ink.maxRed, p[0]);
      ink.maxGreen = std::max(ink.maxGreen, p[1]);
      ink.maxBlue = std::max(ink.maxBlue, p[2]);
      if (p[2] != 0) ink.onlyRedAndGreen = false;
    }
  return ink;
}

TEST_F(TextWithoutFont, ReportsTheFontAndEveryGlyphOnOneLineThenDrawsNothing) {
  // One message for the font, then one for each of the 128 codes, with no newline between them.
  // The texts must equal the printed bytes exactly, spelling included.
  const std::string expected = "ERROR::FREETYPE: Failed to load font" +
                               repeated("ERROR::FREETYTPE: Failed to load Glyph", 128);
  EXPECT_EQ(build(), expected);
  EXPECT_TRUE(glyphMap.empty());
  EXPECT_TRUE(glIsVertexArray(textVAO));  // the quad is made in any case
  EXPECT_TRUE(glIsBuffer(textVBO));

  // Drawing from an empty cache must be silent and harmless, not just building it.
  EXPECT_EQ(draw("Iteration: 1", 100, 300, 1.0f, glm::vec3(1, 1, 1)), "");
  EXPECT_EQ(inkOf(frame()).count, 0);
  // Every distinct byte met now has a zero entry.
  ASSERT_EQ(glyphMap.size(), 11u);  // I t e r a i o n : space 1
  for (const auto& entry : glyphMap) {
    EXPECT_EQ(entry.second.textureId, 0u) << entry.first;
    EXPECT_EQ(entry.second.advance, 0u) << entry.first;
    EXPECT_EQ(entry.second.size, glm::ivec2(0, 0)) << entry.first;
  }
}

TEST_F(TextWithFont, BuildsQuietlyWithEveryCodeTheProjectionAndTheQuad) {
  EXPECT_EQ(build(), "");
  // Together with the two checks below this proves there is no gap: 128 distinct keys in an
  // ordered map that runs from 0 to 127 must be all the codes in that range.
  ASSERT_EQ(glyphMap.size(), 128u);
  EXPECT_EQ(glyphMap.begin()->first, 0);
  EXPECT_EQ(glyphMap.rbegin()->first, 127);

  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // Glyph rows are tightly packed single bytes. With GL's default alignment of 4, a row 13 bytes
  // wide would be read as 16 and the glyph would come out skewed.
  EXPECT_EQ(alignment, 1);

  float projection[16] = {};
  glGetUniformfv(shader_->programId, glGetUniformLocation(shader_->programId, "projectionText"),
                 projection);
  // Both sides are sixteen floats in column order, so they can be compared index by index.
  const glm::mat4 expected = textProjection(800, 600);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(projection[i], (&expected[0][0])[i]) << i;

  // The 'A' texture is the bitmap as rendered, sampled clamped and linear.
  const Glyph& a = glyphMap.at('A');
  EXPECT_GT(a.size.x, 10);
  EXPECT_GT(a.size.y, 20);
  // FreeType gives advances in 1/64 of a pixel, so this asks for more than ten pixels.
  EXPECT_GT(a.advance, 64u * 10);
  // Bound only for the queries below, which act on the bound texture, and unbound again
  // afterwards.
  glBindTexture(GL_TEXTURE_2D, a.textureId);
  GLint width = 0, height = 0, format = 0, wrapS = 0, wrapT = 0, minFilter = 0, magFilter = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, a.size.x);
  EXPECT_EQ(height, a.size.y);
  EXPECT_EQ(format, GL_RED);
  EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(minFilter, GL_LINEAR);
  EXPECT_EQ(magFilter, GL_LINEAR);

  // The space is blank but still moves the pen.
  EXPECT_EQ(glyphMap.at(' ').size, glm::ivec2(0, 0));
  EXPECT_GT(glyphMap.at(' ').advance, 0u);

  GLint vbo = 0, bytes = 0, usage = 0, enabled = 0, components = 0, stride = 0, type = 0;
  // Attribute settings belong to the vertex array, so it must be bound for these queries. The
  // buffer's size and usage do not, hence the separate binding further down.
  glBindVertexArray(textVAO);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &vbo);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, textVBO);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(static_cast<unsigned int>(vbo), textVBO);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(components, 4);
  // Four floats of 4 bytes make a 16-byte vertex, and the 96 bytes checked below are six of them:
  // two triangles, one glyph.
  EXPECT_EQ(stride, 16);
  EXPECT_EQ(type, GL_FLOAT);
  EXPECT_EQ(bytes, 96);
  EXPECT_EQ(usage, GL_DYNAMIC_DRAW);
}

TEST_F(TextWithFont, DrawsTheStringAtItsPenPositionInItsColour) {
  ASSERT_EQ(build(), "");
  const float x = 200, y = 300;
  EXPECT_EQ(draw("HUD", x, y, 1.0f, glm::vec3(1.0f, 0.5f, 0.0f)), "");
  const Ink ink = inkOf(frame());

  // The ink lies within the quads the glyph metrics give, one pixel of filtering aside.
  float penX = x, left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
  for (const char c : std::string("HUD")) {
    // A vertex takes four floats, starting with x and y. Index 1 is therefore the first vertex's y
    // (top), 4 and 5 are the second's x and y (left and bottom), and 8 is the third's x (right).
    const GlyphQuad q = glyphQuad(glyphMap.at(c), penX, y, 1.0f);
    left = std::min(left, q[4]);
    bottom = std::min(bottom, q[5]);
    right = std::max(right, q[8]);
    top = std::max(top, q[1]);
    // Moves the pen by the same advance the metrics give for drawing, so the expected box follows
    // the string and not just its first letter.
    penX += glyphAdvance(glyphMap.at(c), 1.0f);
  }
  ASSERT_GT(ink.count, 500);
  EXPECT_GE(ink.left, left - 1);
  EXPECT_LE(ink.right, right + 1);
  EXPECT_GE(ink.bottom, bottom - 1);
  EXPECT_LE(ink.top, top + 1);
  EXPECT_LE(ink.left, x + 10);   // starts at the pen, not somewhere else in the box
  EXPECT_GE(ink.top, y + 25);    // capitals stand well above the baseline
  EXPECT_LE(ink.bottom, y + 1);  // and reach down to it

  // Full coverage in the stems gives the colour itself, blended onto black.
  EXPECT_EQ(ink.maxRed, 255);
  // Half of 255 is 127.5; the margin of 2 covers rounding and blending.
  EXPECT_NEAR(ink.maxGreen, 128, 2);
  EXPECT_EQ(ink.maxBlue, 0);
}

TEST_F(TextWithFont, SmallTextShowsThePixelAverageOfTheLargeText) {
  ASSERT_EQ(build(), "");
  // At the HUD's scale one pixel spans five texels. Drawn at 0.2 from (10, 20), each
  // pixel must show about the mean of the 5 x 5 pixels the same text covers at scale 1
  // from (50, 100); a single sample a pixel would overshoot on stems and drop thin
  // strokes and commas.
  const std::string text = "Distance < 1.00: 12 , -0.250000";
  draw(text, 50, 100, 1.0f, glm::vec3(1, 1, 1));
  const std::vector<std::uint8_t> large = frame();
  clear();
  // The start point is scaled along with the text: (50, 100) / 5 = (10, 20). Pixel (i, j) here
  // thus corresponds to the block from (5i, 5j) to (5i + 4, 5j + 4) in the large frame.
  draw(text, 10, 20, 0.2f, glm::vec3(1, 1, 1));
  const std::vector<std::uint8_t> small = frame();

  int inked = 0, over = 0, under = 0;
  for (int j = 0; j < kHeight / 5; ++j)
    for (int i = 0; i < kWidth / 5; ++i) {
      int sum = 0;
      // Only red is summed, which is enough because the text is white.
      for (int y = 5 * j; y < 5 * j + 5; ++y)
        for (int x = 5 * i; x < 5 * i + 5; ++x)
          sum += large[(static_cast<size_t>(y) * kWidth + x) * 4];
      // Ten white pixels in a block of 25 give 2550 / 25 = 102. Against that, a shown value of 135
      // or more counts as over, and 53 or less as under.
      const int expected = sum / 25;
      const int shown = small[(static_cast<size_t>(j) * kWidth + i) * 4];
      inked += expected > 0 ? 1 : 0;
      over += shown - expected > 32 ? 1 : 0;
      under += expected - shown > 48 ? 1 : 0;
    }
  // Makes sure the text was really drawn; two blank frames would agree perfectly.
  ASSERT_GT(inked, 200);
  EXPECT_EQ(over, 0) << "of " << inked << " inked pixels";
  // A pixel whose centre lies just outside a glyph's quad is not drawn at all, while
  // the large text inks part of its block: a few edge pixels stay short.
  EXPECT_LT(under, inked / 10) << "of " << inked << " inked pixels";
}

TEST_F(TextWithFont, ABlankOrUncachedByteDrawsNothing) {
  ASSERT_EQ(build(), "");
  const Glyph& space = glyphMap.at(' ');
  const float spaceWidth = glyphAdvance(space, 1.0f);

  // Drawn where the pen should stand after a space, so the frame serves both comparisons below.
  draw("AB", 100 + spaceWidth, 300, 1.0f, glm::vec3(1, 1, 1));
  const std::vector<std::uint8_t> reference = frame();
  ASSERT_GT(inkOf(reference).count, 0);

  clear();
  draw(" AB", 100, 300, 1.0f, glm::vec3(1, 1, 1));
  EXPECT_TRUE(frame() == reference) << "a space moves the pen by its advance and draws nothing";

  clear();
  // The literal is split because a hex escape takes in as many hex digits as follow it: written in
  // one piece, the B would become part of \xFF.
  draw(std::string("A\xE9\xFF") + "B", 100 + spaceWidth, 300, 1.0f, glm::vec3(1, 1, 1));
  EXPECT_TRUE(frame() == reference) << "bytes from 128 up draw nothing and keep the pen";
  // The 128 built codes plus one entry for each of the two new bytes.
  EXPECT_EQ(glyphMap.size(), 130u);
  // Keys are signed, so 0xE9 (233) is looked up as -23 and 0xFF as -1.
  for (const signed char byte : {static_cast<signed char>(0xE9), static_cast<signed char>(-1)}) {
    ASSERT_EQ(glyphMap.count(byte), 1u) << int(byte);
    const Glyph& g = glyphMap.at(byte);
    EXPECT_EQ(g.textureId, 0u);
    EXPECT_EQ(g.size, glm::ivec2(0, 0));
    EXPECT_EQ(g.bearing, glm::ivec2(0, 0));
    EXPECT_EQ(g.advance, 0u);
  }
}

TEST_F(TextWithFont, LeavesTheProgramCurrentAndTheBindingsCleared) {
  ASSERT_EQ(build(), "");
  // Bound beforehand so that a zero found afterwards means the drawing code cleared the binding,
  // not that it was zero all along.
  unsigned int otherVao = 0, otherBuffer = 0, otherTexture = 0;
  glGenVertexArrays(1, &otherVao);
  glGenBuffers(1, &otherBuffer);
  glGenTextures(1, &otherTexture);

  // The empty string shows that the state is set and cleared even when there is no glyph to draw.
  for (const std::string& text : {std::string(), std::string("Slowmotion")}) {
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE3);
    glBindVertexArray(otherVao);
    glBindBuffer(GL_ARRAY_BUFFER, otherBuffer);
    // The texture goes on unit 0, then unit 3 is made active again, so the drawing code has to
    // select unit 0 itself for the checks below to hold.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, otherTexture);
    glActiveTexture(GL_TEXTURE3);

    draw(text, 5, 580, 0.2f, glm::vec3(0.9f, 0.0f, 1.0f));

    // The bindings start at -1, so a query that wrote nothing cannot pass for a cleared binding.
    GLint program = 0, active = 0, vao = -1, buffer = -1, texture = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    // Reports the binding of the active unit, which the check on active requires to be unit 0,
    // where the other texture was bound.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    EXPECT_EQ(static_cast<unsigned int>(program), shader_->programId) << '"' << text << '"';
    EXPECT_EQ(active, GL_TEXTURE0) << '"' << text << '"';
    EXPECT_EQ(vao, 0) << '"' << text << '"';
    EXPECT_EQ(texture, 0) << '"' << text << '"';
    EXPECT_EQ(buffer, 0) << '"' << text << '"';

    float colour[3] = {};
    glGetUniformfv(shader_->programId, glGetUniformLocation(shader_->programId, "textColor"),
                   colour);
    EXPECT_EQ(glm::vec3(colour[0], colour[1], colour[2]), glm::vec3(0.9f, 0.0f, 1.0f));
  }
  EXPECT_GT(inkOf(frame()).count, 0) << "Slowmotion was drawn";
  glDeleteVertexArrays(1, &otherVao);
  glDeleteBuffers(1, &otherBuffer);
  glDeleteTextures(1, &otherTexture);
}

TEST_F(TextWithFont, DrawingCreatesNoGlObjects) {
  ASSERT_EQ(build(), "");
  // Drawn before counting, so an object created on first use would not be taken for growth.
  draw("warm-up", 5, 5, 0.2f, glm::vec3(1, 1, 1));
  const GlObjectCounts before = liveGlObjects();
  for (int i = 0; i < 200; ++i) draw("Energy: 1.000000 , -2.000000", 5, 15, 0.2f, glm::vec3(1));
  EXPECT_EQ(liveGlObjects(), before);
}

}  // namespace

TEST_F(TextWithFont, ABatchDrawsWhatRenderTextDrawsLineByLine) {
  ASSERT_EQ(build(), "");
  // Mixes what a batch might get wrong: colours that change between runs, two runs on one line, an
  // empty run and a byte outside the cache.
  const std::vector<TextRun> runs = {
      {"Keys and what they do", 40, 500, glm::vec3(1.0f, 1.0f, 1.0f)},
      {"Page Up / Page Down", 40, 450, glm::vec3(1.0f, 0.85f, 0.4f)},
      {"mark one particle more / fewer", 300, 450, glm::vec3(0.9f, 0.9f, 0.9f)},
      {"", 10, 10, glm::vec3(1.0f)},
      {"F12 \x80 (an uncached byte)", 40, 400, glm::vec3(0.3f, 0.9f, 1.0f)}};
  // This pass also gives \x80 its zero entry, so the batch finds that byte already in glyphMap.
  for (const TextRun& run : runs) draw(run.text, run.x, run.y, 0.3f, run.colour);
  const std::vector<std::uint8_t> lineByLine = frame();
  clear();
  renderTextBatch(*shader_, runs, 0.3f);
  const std::vector<std::uint8_t> batched = frame();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_GT(inkOf(batched).count, 1000);
  int differing = 0;
  // Adds 1 for each differing byte, alpha included, so a failure shows how far apart the frames
  // are.
  for (size_t i = 0; i < batched.size(); ++i) differing += batched[i] != lineByLine[i];
  EXPECT_EQ(differing, 0) << "the same pixels";
  GLint vertexArray = -1, texture = -1;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  EXPECT_EQ(vertexArray, 0);
  EXPECT_EQ(texture, 0);
}
