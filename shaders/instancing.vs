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

out vec3 vColour;
out float vAlpha;
out float vPixels;  // sprite diameter, pixels

const float kMeshOuter = 1e-3;        // longest ray of the star mesh, scene units
const float kStarScale = 14.0;        // mesh offsets are drawn this times (1 + pointSize) long
const float kBasePixels = 2.0;        // sprite diameter at pointSize 0, pixels
const float kPixelsPerSize = 2.5;     // extra diameter per unit of pointSize, pixels
const float kReferenceDistance = 3.0; // camera distance at which sprites have their base size
const float kDenseCloud = 30000.0;    // particles (of unit size) beyond which sprites grow fainter
const float kRampDistance = 4.0;      // distance that reaches the far end of the colour ramp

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
    return t < 0.6 ? mix(blue, white, t / 0.6) : mix(white, warm, (t - 0.6) / 0.4);
}

// Red at the centre through yellow, green and cyan to blue far out.
vec3 distanceRamp(float t) {
    vec3 c0 = vec3(1.0, 0.22, 0.12);
    vec3 c1 = vec3(1.0, 0.82, 0.15);
    vec3 c2 = vec3(0.35, 1.0, 0.35);
    vec3 c3 = vec3(0.15, 0.85, 1.0);
    vec3 c4 = vec3(0.3, 0.4, 1.0);
    float s = clamp(t, 0.0, 1.0) * 4.0;
    if (s < 1.0) return mix(c0, c1, s);
    if (s < 2.0) return mix(c1, c2, s - 1.0);
    if (s < 3.0) return mix(c2, c3, s - 2.0);
    return mix(c3, c4, s - 3.0);
}

void main() {
    float size = max(pointSize, 0.0);
    vec4 viewPos = view * vec4(aPos + aOffset * (kStarScale * (1.0 + size)), 1.0);
    gl_Position = projection * viewPos;

    // 0 at the particle, 1 at the tip of the longest ray.
    float along = clamp(length(aOffset) / kMeshOuter, 0.0, 1.0);
    float nearer = clamp(kReferenceDistance / max(-viewPos.z, 1e-3), 0.4, 2.5);
    float pixels = (kBasePixels + kPixelsPerSize * size) * mix(1.0, 0.3, along) * nearer;
    // Dense clouds of large sprites would merge into one white blob: fade them.
    float cover = float(max(NUM_PARTICLE, 1)) * (1.0 + size) * (1.0 + size);
    float fade = clamp(sqrt(kDenseCloud / cover), 0.2, 1.0);

    vec2 h = hash2(gl_InstanceID);
    float t = log(1.0 + length(aPos)) / log(1.0 + kRampDistance);
    vColour = colorMode == 1 ? distanceRamp(t) : starColour(h.x * h.x * h.x) * (0.65 + 0.35 * h.y);
    vAlpha = fade * mix(1.0, 0.4, along);

    if (gl_InstanceID < numberOfMarkedParticles) {
        vColour = kMarkedColour;
        vAlpha = 1.0;
        pixels = max(pixels * 2.0, 4.0);
    }
    if (gl_InstanceID == indexStar) {
        vColour = kHighlightColour;
        vAlpha = 1.0;
        pixels = max(pixels * 2.5, 4.0);
    }
    if (gl_InstanceID == sparklingStar) {
        float pulse = max(sin(sinSparkling), 0.0);
        vColour = mix(vColour, kSparkleColour, pulse);
        vAlpha = mix(vAlpha, 1.0, pulse);
        pixels *= 1.0 + 5.0 * pulse;
    }
    gl_PointSize = max(pixels, 1.0);  // a size of 0 or less is undefined
    vPixels = gl_PointSize;
}
