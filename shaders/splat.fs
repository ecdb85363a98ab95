#version 330 core
// The mass a particle puts on this pixel: its mass times the projected kernel integrated
// over the pixel. The kernel is sampled 2 x 2 times a pixel on supports under two pixels
// (once above): either way the pixels' sum stays within a fraction of a per cent of the
// mass. A support under a pixel puts the whole mass on its one pixel.

noperspective in vec2 vOffset;
flat in float vRadius;
flat in float vMass;

uniform sampler2D kernelTable;  // projected kernel F(u), u = 0..1 over 256 texels

out vec4 density;  // red: mass on this pixel

float kernelAt(vec2 offset) {
    float u = length(offset) / vRadius;
    return u < 1.0 ? texture(kernelTable, vec2(u * (255.0 / 256.0) + 0.5 / 256.0, 0.5)).r : 0.0;
}

void main() {
    float mass;
    if (vRadius < 1.0) {
        mass = vMass;
    } else if (vRadius < 2.0) {
        float sum = kernelAt(vOffset + vec2(-0.25, -0.25)) + kernelAt(vOffset + vec2(0.25, -0.25)) +
                    kernelAt(vOffset + vec2(-0.25, 0.25)) + kernelAt(vOffset + vec2(0.25, 0.25));
        mass = vMass * 0.25 * sum / (vRadius * vRadius);
    } else {
        mass = vMass * kernelAt(vOffset) / (vRadius * vRadius);
    }
    density = vec4(mass, 0.0, 0.0, 1.0);
}
