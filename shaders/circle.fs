#version 330 core
// The ring in its marker colour; the glow copies fade with their alpha.

in float vAlpha;

uniform vec3 scaleColor;

out vec4 fragColour;

void main() {
    fragColour = vec4(scaleColor, vAlpha);
}
