#version 330 core
// The glyph bitmap's red channel is its coverage: the text colour at that opacity.
// HUD text is drawn at a fifth of the 48-pixel bitmaps, so one screen pixel spans
// several texels and a single linear tap would skip thin strokes. The coverage is
// therefore averaged over the pixel's footprint in the bitmap (5 x 5 linear taps);
// taps beyond the bitmap's edge count as empty instead of repeating its edge.
in vec2 glyphUv;

out vec4 fragColour;

uniform sampler2D glyphBitmap;  // never set: texture unit 0
uniform vec3 textColor;

const int kTaps = 5;  // per axis

void main() {
  vec2 acrossX = dFdx(glyphUv);
  vec2 acrossY = dFdy(glyphUv);
  // A quad of one coverage throughout (the overlay panels) needs one tap, not 25.
  if (acrossX == vec2(0.0) && acrossY == vec2(0.0)) {
    float level = texture(glyphBitmap, glyphUv).r;
    if (level <= 0.0) discard;
    fragColour = vec4(textColor, level);
    return;
  }
  float coverage = 0.0;
  for (int i = 0; i < kTaps; ++i) {
    for (int j = 0; j < kTaps; ++j) {
      vec2 offset = (vec2(i, j) + 0.5) / float(kTaps) - 0.5;
      vec2 uv = glyphUv + offset.x * acrossX + offset.y * acrossY;
      vec2 inside = step(vec2(0.0), uv) * step(uv, vec2(1.0));
      coverage += inside.x * inside.y * texture(glyphBitmap, uv).r;
    }
  }
  // Empty parts of the quad must not write depth, or they would hide the stars behind.
  if (coverage <= 0.0) discard;
  fragColour = vec4(textColor, coverage / float(kTaps * kTaps));
}
