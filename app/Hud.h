// The HUD: status block at the bottom left, frame rate and notices at the top left.
#pragma once

#include <glm/glm.hpp>

#include <string>
#include <vector>

class Shader;

struct HudLine {
  std::string text;   // as drawn
  float x, y;         // baseline start in the start-up text space
  glm::vec3 colour;   // red, green, blue in 0..1
};

constexpr float kHudScale = 0.2f;  // every HUD line is drawn at this scale

std::vector<HudLine> hudBlockLines();  // the status block for the current state
std::vector<HudLine> noticeLines();    // end-of-data or slow-motion notice, or none

void drawHud(Shader& textShader);      // draws hudBlockLines()
void drawNotices(Shader& textShader);  // draws noticeLines()
