// The HUD reader: candidates drawn in the test process's hidden window, compared band by
// band with the screenshot.
#include "support/HudReader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/ViewerState.h"
#include "app/ViewerText.h"
#include "render/Shader.h"
#include "render/Text.h"
#include "support/CaptureStdout.h"
#include "support/GlContext.h"

namespace e2e {

namespace {

constexpr int kBelowBaseline = 4, kBandRows = 13, kBandWidth = 800, kNumberColumns = 330;
constexpr float kHudScale = 0.2f;

}  // namespace

HudReader::HudReader() {
  resetViewerState();
  if (glTestWindow() == nullptr) return;
  WorkDir dir;  // the shaders and the font
  char old[4096];
  if (getcwd(old, sizeof old) != old || chdir(dir.path().c_str()) != 0) return;
  shader_ = std::make_unique<Shader>("shaders/text.vs", "shaders/text.fs");
  captureStdout([&] { buildGlyphCache(*shader_); });
  ready_ = chdir(old) == 0 && !glyphMap.empty();
}

HudReader::~HudReader() = default;

int HudReader::best(const Image& shot, float y, int from, int to, int candidates,
                    const std::function<std::string(int)>& text, float x, const glm::vec3& colour) {
  int found = -1;
  Match bestMatch;
  for (int n = 0; n < candidates; ++n) {
    const Match m = match(shot, draw(text(n), x, y, colour), y, from, to);
    if (found < 0 || m.difference < bestMatch.difference) {
      found = n;
      bestMatch = m;
    }
  }
  // A line that is not one of the candidates differs by about all of its ink.
  return found >= 0 && bestMatch.difference < 0.25 * bestMatch.ink ? found : -1;
}

int HudReader::readNumber(const Image& shot, float x, float y, const glm::vec3& colour, int first,
                          int last, const std::function<std::string(int)>& text) {
  const int n = best(
      shot, y, 0, kNumberColumns, last - first + 1, [&](int k) { return text(first + k); }, x,
      colour);
  return n < 0 ? -1 : first + n;
}

int HudReader::readText(const Image& shot, float x, float y, const glm::vec3& colour,
                        const std::vector<std::string>& texts) {
  float widest = 0;
  for (const std::string& t : texts) widest = std::max(widest, advance(t));
  const int from = static_cast<int>(x) - 2, to = static_cast<int>(x + widest) + 3;
  return best(
      shot, y, from, to, static_cast<int>(texts.size()),
      [&](int k) { return texts[static_cast<std::size_t>(k)]; }, x, colour);
}

std::string HudReader::readDigits(const Image& shot, float x, float y, const glm::vec3& colour,
                                  const std::string& prefix) {
  std::string known = prefix;
  for (int place = 0; place < 9; ++place) {
    const int from = static_cast<int>(x + advance(known)) - 1;
    const int to = static_cast<int>(x + advance(known + "0")) + 2;
    const Match blank = match(shot, draw(known, x, y, colour), y, from, to);
    char found = 0;
    Match bestMatch;
    for (char d = '0'; d <= '9'; ++d) {
      const Match m = match(shot, draw(known + d, x, y, colour), y, from, to);
      if (found == 0 || m.difference < bestMatch.difference) {
        found = d;
        bestMatch = m;
      }
    }
    if (!(bestMatch.difference < 0.5 * blank.difference)) break;  // nothing drawn there
    known += found;
  }
  return known.substr(prefix.size());
}

// How far the screenshot's band around baseline y, columns from..to, is from a drawing
// of the band, and the drawing's own ink there.
HudReader::Match HudReader::match(const Image& shot, const std::vector<std::uint8_t>& drawn,
                                  float y, int from, int to) const {
  Match m;
  for (int row = 0; row < kBandRows; ++row) {
    const int windowRow = 599 - (static_cast<int>(y) - kBelowBaseline + row);
    for (int column = std::max(0, from); column < std::min(kBandWidth, to); ++column)
      for (int c = 0; c < 3; ++c) {
        const int want = drawn[(static_cast<size_t>(row) * kBandWidth + column) * 4 + c];
        m.difference += std::abs(want - shot.at(column, windowRow)[c]);
        m.ink += want;
      }
  }
  return m;
}

// The pen's travel over a text, in text-space units.
float HudReader::advance(const std::string& text) {
  float pen = 0;
  for (const char c : text)
    pen += glyphAdvance(glyphMap.at(static_cast<signed char>(c)), kHudScale);
  return pen;
}

// The band of rows around the baseline, bottom row first, of the text drawn alone.
std::vector<std::uint8_t> HudReader::draw(const std::string& text, float x, float y,
                                          const glm::vec3& colour) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  renderText(*shader_, text, x, y, kHudScale, colour);
  return readPixelsRgba(0, static_cast<int>(y) - kBelowBaseline, kBandWidth, kBandRows);
}

}  // namespace e2e
