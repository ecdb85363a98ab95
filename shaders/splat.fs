#version 330 core
// The mass a particle puts on this pixel: its mass times the projected kernel integrated
// over the pixel. The kernel is sampled 2 x 2 times a pixel on supports under two pixels
// (once above): either way the pixels' sum stays within a fraction of a per cent of the
// mass. A support under a pixel puts the whole mass on its one pixel.
// With addCoarser set: the mass of the next coarser level (half the resolution) that falls
// on this pixel, interpolated bilinearly between its pixel centres. Each coarse pixel's
// weights over the four finer pixels it covers and their neighbours sum to one, so the
// levels add up without losing or gaining mass.

noperspective in vec2 vOffset;
flat in float vRadius;
flat in float vSide;
flat in float vMass;

uniform sampler2D kernelTable;  // projected kernel F(u), u = 0..1 over 256 texels
uniform sampler2D coarser;      // the next coarser level, mass a pixel
uniform bool sprites;
uniform bool addCoarser;

out vec4 density;  // red: mass on this pixel

float kernelAt(vec2 offset) {
    float u = length(offset) / vRadius;
    return u < 1.0 ? texture(kernelTable, vec2(u * (255.0 / 256.0) + 0.5 / 256.0, 0.5)).r : 0.0;
}

float coarserMass() {
    ivec2 last = textureSize(coarser, 0) - 1;
    vec2 at = gl_FragCoord.xy * 0.5 - 0.5;  // in coarse pixels, centres on whole numbers
    vec2 below = floor(at);
    vec2 t = at - below;
    ivec2 i0 = clamp(ivec2(below), ivec2(0), last);
    ivec2 i1 = clamp(ivec2(below) + 1, ivec2(0), last);
    float m00 = texelFetch(coarser, i0, 0).r;
    float m10 = texelFetch(coarser, ivec2(i1.x, i0.y), 0).r;
    float m01 = texelFetch(coarser, ivec2(i0.x, i1.y), 0).r;
    float m11 = texelFetch(coarser, i1, 0).r;
    return 0.25 * mix(mix(m00, m10, t.x), mix(m01, m11, t.x), t.y);
}

void main() {
    // From the particle's projected centre, level pixels (a sprite's y runs downwards,
    // which the round kernel does not see).
    vec2 offset = sprites ? (gl_PointCoord - 0.5) * vSide : vOffset;
    float mass;
    if (addCoarser) {
        mass = coarserMass();
    } else if (vRadius < 1.0) {
        mass = vMass;
    } else if (vRadius < 2.0) {
        float sum = kernelAt(offset + vec2(-0.25, -0.25)) + kernelAt(offset + vec2(0.25, -0.25)) +
                    kernelAt(offset + vec2(-0.25, 0.25)) + kernelAt(offset + vec2(0.25, 0.25));
        mass = vMass * 0.25 * sum / (vRadius * vRadius);
    } else {
        mass = vMass * kernelAt(offset) / (vRadius * vRadius);
    }
    density = vec4(mass, 0.0, 0.0, 1.0);
}
