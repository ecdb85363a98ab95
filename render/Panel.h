// Flat shapes over the scene (overlay panels, plot lines and markers), drawn with the
// text program: each shape is a quad of constant coverage, so its colour shows at
// the opacity that coverage gives.
#pragma once

#include <glm/glm.hpp>

#include <vector>

class Shader;

// One four-cornered shape in the fixed text space, corners in order around it.
struct PanelQuad {
  glm::vec2 corners[4];
  glm::vec3 colour;  // red, green, blue in 0..1
  float opacity;     // 0..1, in steps of 1/255
};

// An axis-aligned rectangle from (x0, y0) to (x1, y1).
PanelQuad panelRectangle(float x0, float y0, float x1, float y1, const glm::vec3& colour,
                         float opacity = 1.0f);
// A bar of the given width along the segment from a to b; a point gives a square.
PanelQuad panelSegment(glm::vec2 a, glm::vec2 b, float width, const glm::vec3& colour,
                       float opacity = 1.0f);

// Draws the quads in order, over everything drawn before (depth test off for them),
// one draw call for each run of quads of one colour. The buffer and coverage texture
// are made at the first call and kept until the GL context ends.
void drawPanelQuads(Shader& textShader, const std::vector<PanelQuad>& quads);
