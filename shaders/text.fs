#version 330 core
// The glyph bitmap's red channel is its coverage: the text colour at that opacity.
in vec2 glyphUv;

out vec4 fragColour;

uniform sampler2D glyphBitmap;  // never set: texture unit 0
uniform vec3 textColor;

void main() {
  fragColour = vec4(textColor, texture(glyphBitmap, glyphUv).r);
}
