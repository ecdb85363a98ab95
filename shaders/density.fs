#version 330 core
// The surface-density picture: log10 of a pixel's mass over its area, mapped onto the
// colour map between the range's ends.

uniform sampler2D densityImage;  // mass a pixel, the viewport's size
uniform sampler2D colourMap;     // 256 x 1
uniform vec2 viewportOrigin;     // pixels
uniform float logPixelArea;      // log10 of a pixel's area, scene units squared
uniform float lowLog;            // log10 surface density at the bottom of the map
uniform float highLog;           // and at the top

out vec4 fragColour;

void main() {
    float mass = texelFetch(densityImage, ivec2(gl_FragCoord.xy - viewportOrigin), 0).r;
    float t = mass > 0.0 ? clamp((log(mass) * 0.4342944819 - logPixelArea - lowLog) /
                                     (highLog - lowLog), 0.0, 1.0)
                         : 0.0;
    fragColour = vec4(texture(colourMap, vec2(t * (255.0 / 256.0) + 0.5 / 256.0, 0.5)).rgb, 1.0);
}
