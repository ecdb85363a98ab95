// The HUD: status block at the bottom left, frame rate and notices at the top left.
#pragma once

#include <glm/glm.hpp>

#include <string>
#include <vector>

class Shader;

struct HudLine {
  std::string text;  // as drawn
  float x, y;        // baseline start in text space (start-up window pixels)
  glm::vec3 colour;  // red, green, blue in 0..1
};

constexpr float kHudScale = 0.2f;  // every HUD line is drawn at this scale

bool hudBlockShown();                  // the block is drawn: showInfo on and not in P mode
std::vector<HudLine> hudBlockLines();  // the status block for the current state
std::vector<HudLine> noticeLines();    // end-of-data or slow-motion notice, then the rate if set;
                                       // while following a run, the follow notice first

// Number formats of the HUD lines.
std::string sixDecimal(float value);   // "%f" of the value widened to double
std::string radiusText(float radius);  // first four characters of sixDecimal (cut, not rounded)
int frameRate(double frameSeconds);    // 1 / frameSeconds truncated; 0 before a frame is measured

// The HUD lines of an HDF5 run, in a column at the bottom right: a count line per type,
// the header's time and redshift, and "1 in k shown" under a stride. Empty for a CSV run.
std::vector<HudLine> hdf5HudLines();

void drawHud(Shader& textShader);      // draws hudBlockLines()
void drawNotices(Shader& textShader);  // draws noticeLines()
