#version 330 core
// One kernel of the density picture, placed by the CPU in its level's pixels: a square
// about its centre, as large as its support, or one level pixel when that is smaller.
// The square is a point sprite when it lies inside the level (one vertex, the cheap
// case), else an instanced quad (which, unlike a point, is kept when its centre is out of
// view). With addCoarser set the same program covers the whole target instead, to add
// the next coarser level onto it, so that callers build this one program for the splat.

layout (location = 0) in vec2 aCentre;   // level pixels
layout (location = 1) in float aRadius;  // the support's radius, level pixels
layout (location = 2) in float aMass;
layout (location = 3) in vec2 aCorner;   // quads only: corner, -1 or 1 on each axis

uniform vec2 targetSize;  // this level, pixels
uniform bool sprites;     // point sprites, else instanced quads
uniform bool addCoarser;

noperspective out vec2 vOffset;  // quads: from the kernel's centre, level pixels
flat out float vRadius;          // level pixels
flat out float vSide;            // the square's side, level pixels
flat out float vMass;

void main() {
    vMass = aMass;
    vRadius = aRadius;
    vOffset = vec2(0.0);
    gl_PointSize = 1.0;
    if (addCoarser) {
        vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
        gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
        return;
    }
    // A one-pixel square covers exactly the pixel whose centre it holds; a larger one
    // reaches half a pixel past the support, for the sub-pixel samples at its edge.
    vSide = aRadius < 1.0 ? 1.0 : 2.0 * aRadius + 1.0;
    vec2 centre = aCentre;
    if (sprites) {
        gl_PointSize = vSide;
    } else {
        vOffset = aCorner * (0.5 * vSide);
        centre += vOffset;
    }
    gl_Position = vec4(centre / targetSize * 2.0 - 1.0, 0.0, 1.0);
}
