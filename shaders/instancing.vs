#version 330 core
// One point of one particle. Each particle is an instance: a single point (key 1), or
// the 91-point star mesh whose offsets are scaled up here to a few pixels across
// (keys 2-4). pointSize grows both the star and its points.

layout (location = 0) in vec3 aOffset;  // mesh offset of this point, scene units
layout (location = 1) in vec3 aPos;     // the particle's position, one per instance

uniform mat4 view;
uniform mat4 projection;
uniform int indexStar;                // particle swept by the per-frame highlight
uniform int sparklingStar;            // particle that pulses over half a second
uniform int NUM_PARTICLE;             // particles in the snapshot
uniform int numberOfMarkedParticles;  // the first this many particles are marked
uniform int colorMode;                // 0 star colours, 1 colour by distance from the origin
uniform float sinSparkling;           // pulse phase, 0 .. about pi
uniform float pointSize;              // 0.3 single points; 0, 1, 2 the three star sizes

// One vec4 only: a software rasteriser keeps every output of every point in memory.
flat out vec4 vColour;  // colour and alpha

const float kMeshOuter = 1e-3;        // longest ray of the star mesh, scene units
const float kStarScale = 14.0;        // mesh offsets are drawn this times (1 + pointSize) long
const float kBasePixels = 2.0;        // sprite diameter at pointSize 0, pixels
const float kPixelsPerSize = 2.5;     // extra diameter per unit of pointSize, pixels
const float kReferenceDistance = 3.0; // camera distance at which sprites have their base size
const float kDenseCloud = 30000.0;    // particles (of unit size) beyond which sprites grow fainter
const float kRampHalfDistance = 1.5;  // distance at the middle of the colour ramp
const float kPi = 3.14159265;

const vec3 kMarkedColour = vec3(1.0, 0.2, 0.95);
const vec3 kHighlightColour = vec3(1.0, 1.0, 1.0);
const vec3 kSparkleColour = vec3(1.0, 0.9, 0.55);

// Two independent pseudo-random values in 0..1 from the particle's index.
vec2 hash2(int index) {
    uint h = uint(index) * 2654435761u;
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

// Every instruction here runs once per point of every particle, and a software
// rasteriser gives each instance its own pass: keep it short.
void main() {
    float grow = 1.0 + max(pointSize, 0.0);
    vec4 viewPos = view * vec4(aPos + aOffset * (kStarScale * grow), 1.0);
    gl_Position = projection * viewPos;

    // 0 at the particle, 1 at the tip of the longest ray.
    float along = length(aOffset) * (1.0 / kMeshOuter);
    float nearer = clamp(-kReferenceDistance / viewPos.z, 0.4, 2.5);
    float pixels = (kBasePixels + kPixelsPerSize * (grow - 1.0)) * (1.0 - 0.7 * along) * nearer;
    // Dense clouds of large sprites would merge into one white blob: fade them.
    float fade = clamp(sqrt(kDenseCloud / float(max(NUM_PARTICLE, 1))) / grow, 0.2, 1.0);

    vec2 h = hash2(gl_InstanceID);
    float d = length(aPos);
    vec3 colour = colorMode == 1 ? distanceRamp(d / (d + kRampHalfDistance))
                             : starColour(h.x * h.x * h.x) * (0.65 + 0.35 * h.y);
    float alpha = fade * (1.0 - 0.6 * along);

    // Selects, not branches: the software rasteriser runs both sides of each anyway, and
    // the selects cost it less.
    float marked = float(gl_InstanceID < numberOfMarkedParticles);
    colour = mix(colour, kMarkedColour, marked);
    alpha = mix(alpha, 1.0, marked);
    pixels = mix(pixels, max(pixels * 2.0, 4.0), marked);
    float highlighted = float(gl_InstanceID == indexStar);
    colour = mix(colour, kHighlightColour, highlighted);
    alpha = mix(alpha, 1.0, highlighted);
    pixels = mix(pixels, max(pixels * 2.5, 4.0), highlighted);
    // The rise and fall of sin over 0..pi as a parabola (within 6 %): sin is a long
    // polynomial there, paid for every point.
    float wave = clamp(sinSparkling * (kPi - sinSparkling) * (4.0 / (kPi * kPi)), 0.0, 1.0);
    float pulse = float(gl_InstanceID == sparklingStar) * wave;
    colour = mix(colour, kSparkleColour, pulse);
    alpha = mix(alpha, 1.0, pulse);
    pixels *= 1.0 + 5.0 * pulse;
    gl_PointSize = max(pixels, 1.0);  // a size of 0 or less is undefined
    vColour = vec4(colour, alpha);
}
