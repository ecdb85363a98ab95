#version 330 core
// A round sprite with a bright white core and a soft halo, coloured from the particle's
// index (star colours), a quantity on a colour map (colourSource 1) or its distance from
// the centre (colorMode 1, over the others). Marked particles
// are magenta, the highlighted one white, the sparkling one pulses gold. Sprites of a
// pixel or two are drawn flat: their few pixels would otherwise all fall in the faint
// halo.

flat in uvec4 vLook;  // see the vertex stage

uniform int NUM_PARTICLE;  // particles in the snapshot
uniform int colorMode;     // 0 star colours or the quantity, 1 colour by distance from the centre
uniform int colourSource;  // 0 star colours by row, 1 the quantity on colourMap
uniform sampler2D colourMap;  // 256 x 1
uniform float pointSize;
uniform int typeColours;   // 1: rows hold particle types in order (an HDF5 snapshot)
uniform int typeEnd[5];    // the first row after the rows of types 0 .. 4

out vec4 fragColour;

const float kDenseCloud = 30000.0;    // particles (of unit size) beyond which sprites grow fainter
const float kRampHalfDistance = 1.5;  // distance at the middle of the colour ramp
// Opacity of each point of the two larger stars (keys 3, 4, pointSize 1 and more). They
// write no depth, so a star's points all blend: faint points add up to a bright core that
// falls off softly, and overlapping stars add up instead of hiding each other.
const float kLargeStarPointAlpha = 0.2;
// Least opacity of a large star's centre point, however dense the cloud: above the
// faintest fragment drawn (0.05), so that every star keeps its core.
const float kLargeStarLeastAlpha = 0.07;

const vec3 kMarkedColour = vec3(1.0, 0.2, 0.95);
const vec3 kNoValueGrey = vec3(0.5, 0.5, 0.5);  // a particle whose type lacks the quantity
const vec3 kHighlightColour = vec3(1.0, 1.0, 1.0);
const vec3 kSparkleColour = vec3(1.0, 0.9, 0.55);
// Colour mode 0 of an HDF5 snapshot: gas, dark matter, boundary (2, 3), stars, black holes.
const vec3 kTypeColours[6] = vec3[6](vec3(1.0, 0.45, 0.3), vec3(0.45, 0.6, 1.0),
                                     vec3(0.6, 0.6, 0.65), vec3(0.6, 0.6, 0.65),
                                     vec3(1.0, 0.92, 0.5), vec3(0.3, 1.0, 0.4));

// Two independent pseudo-random values in 0..1 from the particle's index.
vec2 hash2(uint index) {
    uint h = index * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return vec2(float(h & 0xFFFFu), float(h >> 16)) / 65535.0;
}

// Star colours: mostly blue-white, some white and a few warm yellow ones.
vec3 starColour(float t) {
    vec3 blue = vec3(0.62, 0.74, 1.0);
    vec3 white = vec3(1.0, 0.97, 0.93);
    vec3 warm = vec3(1.0, 0.74, 0.45);
    return mix(mix(blue, white, min(t * (1.0 / 0.6), 1.0)), warm, max((t - 0.6) * 2.5, 0.0));
}

// Red at the centre through yellow, green and cyan to blue far out (t from 0 to 1).
vec3 distanceRamp(float t) {
    vec3 s = 4.0 * (1.0 - t) - vec3(3.0, 2.0, 1.0);
    return mix(clamp(1.5 - abs(s), 0.0, 1.0), vec3(1.0), 0.15);
}

void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(p, p);
    if (r2 > 1.0) discard;
    // gl_PointCoord steps by one over the sprite's size per pixel.
    float pixels = 1.0 / max(abs(dFdx(gl_PointCoord.x)), 1e-3);
    float q = 1.0 - r2 * clamp((pixels - 1.0) * (1.0 / 3.0), 0.0, 1.0);
    float core = q * q * q * q;

    float d = uintBitsToFloat(vLook.y);
    float along = uintBitsToFloat(vLook.z);
    float special = uintBitsToFloat(vLook.w);
    vec3 colour;
    if (colorMode == 1) {
        colour = distanceRamp(d / (d + kRampHalfDistance));
    } else if (colourSource == 1) {
        colour = d < 0.0 ? kNoValueGrey
                         : texture(colourMap, vec2(d * (255.0 / 256.0) + 0.5 / 256.0, 0.5)).rgb;
    } else {
        vec2 h = hash2(vLook.x);
        colour = starColour(h.x * h.x * h.x) * (0.65 + 0.35 * h.y);
        if (typeColours == 1) {
            int row = int(vLook.x);
            int type = 0;
            for (int t = 0; t < 5; ++t) type += int(row >= typeEnd[t]);
            colour = kTypeColours[type] * (0.8 + 0.2 * h.y);
        }
    }
    // Dense clouds of large sprites would merge into one white blob: fade them.
    float grow = 1.0 + max(pointSize, 0.0);
    float fade = clamp(sqrt(kDenseCloud / float(max(NUM_PARTICLE, 1))) / grow, 0.2, 1.0);
    float large = step(1.0, pointSize);
    float pointAlpha = mix(fade, max(fade * kLargeStarPointAlpha, kLargeStarLeastAlpha), large);
    float alpha = pointAlpha * (1.0 - 0.6 * along);

    float highlighted = step(4.0, special);
    special -= 4.0 * highlighted;
    float marked = step(2.0, special);
    float pulse = special - 2.0 * marked;
    colour = mix(colour, kMarkedColour, marked);
    alpha = mix(alpha, 1.0, marked);
    colour = mix(colour, kHighlightColour, highlighted);
    alpha = mix(alpha, 1.0, highlighted);
    colour = mix(colour, kSparkleColour, pulse);
    alpha = mix(alpha, 1.0, pulse);

    // Black holes keep their full colour in a dense cloud.
    float blackHole = float(typeColours == 1 && int(vLook.x) >= typeEnd[4]);
    alpha = mix(alpha, 1.0, blackHole);

    alpha *= min(core + 0.5 * q, 1.0);
    // Fringes this faint change no pixel visibly: skip their blending.
    if (alpha < 0.05) discard;
    fragColour = vec4(mix(colour, vec3(1.0), 0.5 * core), alpha);
}
