#version 330 core
// One point of one particle: a single point a particle (key 1), drawn as one plain
// vertex a particle, or the 91-point star mesh, one instance a particle, whose offsets
// are scaled up here to a few pixels across (keys 2-4). pointSize grows both the star
// and its points.
//
// A software rasteriser runs the vertex stage on one thread, one pass an instance, and
// shades fragments on every core: this stage works out only placement and size, and the
// fragment stage the colour.

layout (location = 0) in vec3 aOffset;  // mesh offset of this point, scene units
layout (location = 1) in vec3 aPos;     // the particle's position
layout (location = 2) in float aValue;  // the quantity coloured by (colourSource 1)

uniform mat4 view;
uniform mat4 projection;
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
uniform vec3 valueRange;              // the quantity's low and high end, then 1 for a log
                                      // scale (the ends then given as log10)
uniform vec3 colourCentre;            // where distances are measured from; the origin at start
uniform int typeColours;              // 1: rows hold particle types in order (an HDF5 snapshot)
uniform int typeEnd[5];               // the first row after the rows of types 0 .. 4

// What the fragment stage needs to colour the point, as raw bits (one output only: the
// rasteriser keeps every output of every point in memory):
// x the particle's row, y its distance from the centre (or, coloured by a quantity, where
// the value falls between the range's ends, 0..1), z how far along a ray of the
// star the point lies (0 at the centre, 1 at the tip), w 4 if highlighted + 2 if
// marked + the pulse (0..1).
flat out uvec4 vLook;

const float kMeshOuter = 1e-3;        // longest ray of the star mesh, scene units
const float kStarScale = 14.0;        // mesh offsets are drawn this times (1 + pointSize) long
const float kBasePixels = 2.0;        // sprite diameter at pointSize 0, pixels
const float kPixelsPerSize = 2.5;     // extra diameter per unit of pointSize, pixels
const float kReferenceDistance = 3.0; // camera distance at which sprites have their base size,
                                      // in the view's unit
const float kPi = 3.14159265;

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

    float shade = length(aPos - colourCentre);
    if (colourSource == 1 && colorMode == 0) {
        float v = valueRange.z > 0.5 ? (aValue > 0.0 ? log2(aValue) * 0.30103 : -1e30) : aValue;
        shade = clamp((v - valueRange.x) / (valueRange.y - valueRange.x), 0.0, 1.0);
        // A particle without the quantity (its type has none) is drawn off the map.
        if (aValue < -1e38) shade = -1.0;
    }
    vLook = uvec4(uint(row), floatBitsToUint(shade), floatBitsToUint(along),
                  floatBitsToUint(4.0 * highlighted + 2.0 * marked + pulse));
}
