#version 330 core
// One particle of the density picture: a square about its projected place, as large as
// its kernel's support seen at its level's resolution, or one level pixel when smaller.
// The square is a point sprite when it lies inside the level (one vertex, the cheap
// case), else an instanced quad (which, unlike a point, is kept when its centre is out of
// view). With addCoarser set the same program covers the whole target instead, to add
// the next coarser level onto it, so that callers build this one program for the splat.

layout (location = 0) in vec3 aPos;      // the particle's position
layout (location = 1) in float aMass;
layout (location = 2) in float aSupport; // kernel support radius, scene units
layout (location = 3) in vec2 aCorner;   // quads only: corner, -1 or 1 on each axis

uniform mat4 view;
uniform mat4 projection;
uniform vec2 pictureSize;   // the full-resolution picture, pixels
uniform vec2 targetSize;    // this level, pixels
uniform float levelScale;   // picture pixels across one level pixel: 1, 2, 4, ...
uniform bool sprites;       // point sprites, else instanced quads
uniform bool addCoarser;

noperspective out vec2 vOffset;  // quads: from the particle's projected centre, level pixels
flat out float vRadius;          // the support's projected radius, level pixels
flat out float vSide;            // the square's side, level pixels
flat out float vMass;

void main() {
    vMass = aMass;
    vRadius = 0.0;
    vSide = 1.0;
    vOffset = vec2(0.0);
    gl_PointSize = 1.0;
    if (addCoarser) {
        vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
        gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
        return;
    }
    vec4 viewPos = view * vec4(aPos, 1.0);
    vec4 clip = projection * viewPos;
    float depth = -viewPos.z;
    // Behind the camera, or at a depth where the projection has no size: not drawn.
    if (!(depth > 0.0) || !(clip.w > 0.0) || !(aMass > 0.0)) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec2 centre = (clip.xy / clip.w * 0.5 + 0.5) * pictureSize / levelScale;
    vRadius = max(aSupport, 0.0) * projection[1][1] * 0.5 * pictureSize.y / depth / levelScale;
    // A one-pixel square covers exactly the pixel whose centre it holds; a larger one
    // reaches half a pixel past the support, for the sub-pixel samples at its edge.
    vSide = vRadius < 1.0 ? 1.0 : 2.0 * vRadius + 1.0;
    if (sprites) {
        gl_PointSize = vSide;
    } else {
        vOffset = aCorner * (0.5 * vSide);
        centre += vOffset;
    }
    gl_Position = vec4(centre / targetSize * 2.0 - 1.0, 0.0, 1.0);
}
