#version 330 core
// One point of one particle: a single point a particle (key 1), drawn as one plain
// vertex a particle, or the 91-point star mesh, one instance a particle, whose offsets
// are scaled up here to a few pixels across (keys 2-4). pointSize grows both the star
// and its points. This stage also works out the point's colour and opacity: they are the
// same over all its pixels.
//
// A software rasteriser runs this stage on one thread, but eight points to a pass, and
// the fragment stage on every core, but on whole 2 x 2 pixel quads for a sprite of three
// or four pixels: per point, work here costs a few times less than the same work there.

layout (location = 0) in vec3 aOffset;  // mesh offset of this point, scene units
layout (location = 1) in vec3 aPos;     // the particle's position
layout (location = 2) in float aValue;  // the quantity coloured by (colourSource 1)

uniform mat4 view;
uniform mat4 projection;
uniform int NUM_PARTICLE;             // particles in the snapshot
uniform int indexStar;                // particle swept by the per-frame highlight
uniform int sparklingStar;            // particle that pulses over half a second
uniform int numberOfMarkedParticles;  // the first this many particles are marked
uniform float sinSparkling;           // pulse phase, 0 .. about pi
uniform float pointSize;              // 0.3 single points; 0, 1, 2 the three star sizes
uniform float viewScale;              // the view's length unit, 1 until key Z fits the view
uniform int rowFromVertex;            // 1: one vertex a particle (the row is the vertex
                                      // index); 0: one instance a particle
uniform int doubledViewport;          // 1: the viewport is twice the window's size about the
                                      // same centre; 0: it is the window's
uniform int colorMode;                // 0 star colours or the quantity, 1 colour by distance
uniform int colourSource;             // 0 star colours by row; 1 aValue on the colour map
uniform sampler2D colourMap;          // 256 x 1
uniform vec3 valueRange;              // the quantity's low and high end, then 1 for a log
                                      // scale (the ends then given as log10)
uniform vec3 colourCentre;            // where distances are measured from; the origin at start
uniform int typeColours;              // 1: rows hold particle types in order (an HDF5 snapshot)
uniform int typeEnd[5];               // the first row after the rows of types 0 .. 4

// The point's colour, and in w its opacity before the sprite's fall-off from its centre.
// One output only: the rasteriser keeps every output of every point in memory.
flat out vec4 vColour;

const float kMeshOuter = 1e-3;        // longest ray of the star mesh, scene units
const float kStarScale = 14.0;        // mesh offsets are drawn this times (1 + pointSize) long
const float kBasePixels = 2.0;        // sprite diameter at pointSize 0, pixels
const float kPixelsPerSize = 2.5;     // extra diameter per unit of pointSize, pixels
const float kReferenceDistance = 3.0; // camera distance at which sprites have their base size,
                                      // in the view's unit
const float kPi = 3.14159265;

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

// The colour rules. A program is built for each with COLOUR_RULE defined (see
// render/Particles.cpp): the software rasteriser runs both sides of every branch, so a
// program that chose by the uniforms would pay for every rule on every point. Without it
// the uniforms choose.
#define RULE_BY_UNIFORMS 0
#define RULE_STARS 1     // star colours by row
#define RULE_TYPES 2     // particle types by row (an HDF5 snapshot)
#define RULE_DISTANCE 3  // distance from the centre (colour mode 1)
#define RULE_VALUE 4     // the quantity on the colour map
#ifndef COLOUR_RULE
#define COLOUR_RULE RULE_BY_UNIFORMS
#endif

vec3 starColourOf(int row) {
    vec2 h = hash2(uint(row));
    return starColour(h.x * h.x * h.x) * (0.65 + 0.35 * h.y);
}

vec3 typeColourOf(int row) {
    int type = 0;
    for (int t = 0; t < 5; ++t) type += int(row >= typeEnd[t]);
    return kTypeColours[type] * (0.8 + 0.2 * hash2(uint(row)).y);
}

vec3 distanceColour() {
    float d = length(aPos - colourCentre);
    return distanceRamp(d / (d + kRampHalfDistance));
}

vec3 valueColour() {
    float v = valueRange.z > 0.5 ? (aValue > 0.0 ? log2(aValue) * 0.30103 : -1e30) : aValue;
    float t = clamp((v - valueRange.x) / (valueRange.y - valueRange.x), 0.0, 1.0);
    // A particle without the quantity (its type has none) is drawn off the map.
    return aValue < -1e38 ? kNoValueGrey
                          : texture(colourMap, vec2(t * (255.0 / 256.0) + 0.5 / 256.0, 0.5)).rgb;
}

vec3 pointColour(int row) {
#if COLOUR_RULE == RULE_STARS
    return starColourOf(row);
#elif COLOUR_RULE == RULE_TYPES
    return typeColourOf(row);
#elif COLOUR_RULE == RULE_DISTANCE
    return distanceColour();
#elif COLOUR_RULE == RULE_VALUE
    return valueColour();
#else
    if (colorMode == 1) return distanceColour();
    if (colourSource == 1) return valueColour();
    return typeColours == 1 ? typeColourOf(row) : starColourOf(row);
#endif
}

void main() {
    float grow = 1.0 + max(pointSize, 0.0);
    vec4 viewPos = view * vec4(aPos + aOffset * (kStarScale * grow), 1.0);
    vec4 clip = projection * viewPos;
    // A point whose centre lies outside the view volume is never drawn, but the rasteriser
    // sends every batch of points holding one down its slow clipping path. In a doubled
    // viewport such a point goes to a spot inside it and off the window, where it is
    // dropped at once, and the others, x and y halved (exact), land on the very same
    // pixels.
    bool dropped = doubledViewport == 1 && any(greaterThan(abs(clip.xyz), vec3(clip.w)));
    float shrink = doubledViewport == 1 ? 0.5 : 1.0;
    gl_Position = dropped ? vec4(-0.75, -0.75, 0.0, 1.0) : vec4(clip.xy * shrink, clip.zw);

    // The particle's row: the vertex index in a plain draw, the instance index otherwise.
    int row = gl_InstanceID + gl_VertexID * rowFromVertex;
    float along = length(aOffset) * (1.0 / kMeshOuter);
    float nearer = clamp(-kReferenceDistance * viewScale / viewPos.z, 0.4, 2.5);
    float pixels = (kBasePixels + kPixelsPerSize * (grow - 1.0)) * (1.0 - 0.7 * along) * nearer;

    // Selects, not branches: the rasteriser runs both sides of each anyway.
    float marked = float(row < numberOfMarkedParticles);
    pixels = mix(pixels, max(pixels * 2.0, 4.0), marked);
    float highlighted = float(row == indexStar);
    pixels = mix(pixels, max(pixels * 2.5, 4.0), highlighted);
    // The rise and fall of sin over 0..pi as a parabola (within 6 %): sin is a long
    // polynomial there, paid for every point.
    float wave = clamp(sinSparkling * (kPi - sinSparkling) * (4.0 / (kPi * kPi)), 0.0, 1.0);
    float pulse = float(row == sparklingStar) * wave;
    pixels *= 1.0 + 5.0 * pulse;
    // Black holes (type 5, the last rows) stand out at every star size.
    float blackHole = float(typeColours == 1 && row >= typeEnd[4]);
    pixels = mix(pixels, max(pixels * 2.0, 7.0), blackHole);
    gl_PointSize = dropped ? 1.0 : max(pixels, 1.0);  // a size of 0 or less is undefined

    vec3 colour = pointColour(row);
    // Dense clouds of large sprites would merge into one white blob: fade them.
    float fade = clamp(sqrt(kDenseCloud / float(max(NUM_PARTICLE, 1))) / grow, 0.2, 1.0);
    float large = step(1.0, pointSize);
    float pointAlpha = mix(fade, max(fade * kLargeStarPointAlpha, kLargeStarLeastAlpha), large);
    float alpha = pointAlpha * (1.0 - 0.6 * along);

    colour = mix(colour, kMarkedColour, marked);
    alpha = mix(alpha, 1.0, marked);
    colour = mix(colour, kHighlightColour, highlighted);
    alpha = mix(alpha, 1.0, highlighted);
    colour = mix(colour, kSparkleColour, pulse);
    alpha = mix(alpha, 1.0, pulse);
    // Black holes keep their full colour in a dense cloud.
    alpha = mix(alpha, 1.0, blackHole);
    vColour = vec4(colour, alpha);
}
