#version 330 core
// HUD text: one quad a character, in text space (pixels of the window as it was at
// start-up, origin bottom left).
layout (location = 0) in vec4 vertex;  // xy: position in text space, zw: glyph texture coordinates

out vec2 glyphUv;

uniform mat4 projectionText;

void main() {
  gl_Position = projectionText * vec4(vertex.xy, 0.0, 1.0);
  glyphUv = vertex.zw;
}
