#version 330 core
// One particle of the density picture: a square about its projected place, as large as
// its kernel's support seen from the camera, or one pixel when that is smaller.

layout (location = 0) in vec2 aCorner;   // corner of the square, -1 or 1 on each axis
layout (location = 1) in vec3 aPos;      // the particle's position
layout (location = 2) in float aMass;
layout (location = 3) in float aSupport; // kernel support radius, scene units

uniform mat4 view;
uniform mat4 projection;
uniform vec2 targetSize;  // pixels

noperspective out vec2 vOffset;  // from the particle's projected centre, pixels
flat out float vRadius;          // the support's projected radius, pixels
flat out float vMass;

void main() {
    vec4 viewPos = view * vec4(aPos, 1.0);
    vec4 clip = projection * viewPos;
    float depth = -viewPos.z;
    vMass = aMass;
    // Behind the camera, or at a depth where the projection has no size: not drawn.
    if (!(depth > 0.0) || !(clip.w > 0.0) || !(aMass > 0.0)) {
        vRadius = 0.0;
        vOffset = vec2(0.0);
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec2 centre = (clip.xy / clip.w * 0.5 + 0.5) * targetSize;
    vRadius = max(aSupport, 0.0) * projection[1][1] * 0.5 * targetSize.y / depth;
    // A one-pixel square covers exactly the pixel whose centre it holds; a larger one
    // reaches half a pixel past the support, for the sub-pixel samples at its edge.
    float reach = vRadius < 1.0 ? 0.5 : vRadius + 0.5;
    vOffset = aCorner * reach;
    gl_Position = vec4((centre + vOffset) / targetSize * 2.0 - 1.0, 0.0, 1.0);
}
