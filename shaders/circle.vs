#version 330 core
// A census ring. Instance 0 is the ring itself, at the census radius and at its true
// depth. Instances 1..124 are copies just inside and outside it, alternating and moving
// outwards, that give the line a soft glow; they sit on the far plane so that they never
// hide a star, and the depth test lets only the copy nearest the ring light a pixel.

layout (location = 0) in vec3 aPos;  // ring point, scene units, z = 0

uniform mat4 view;
uniform mat4 projection;

out float vAlpha;

const float kGlowSpread = 0.012;  // outermost copy's distance, as a fraction of the radius
const float kGlowSteps = 62.0;    // copies on each side of the ring
const float kGlowAlpha = 0.35;    // alpha of the copies next to the ring

void main() {
    float step = float((gl_InstanceID + 1) / 2);  // 0, 1, 1, 2, 2, ...
    float side = (gl_InstanceID % 2 == 1) ? 1.0 : -1.0;
    float t = step / kGlowSteps;
    gl_Position = projection * view * vec4(aPos * (1.0 + side * t * kGlowSpread), 1.0);
    if (gl_InstanceID == 0) {
        vAlpha = 1.0;
    } else {
        gl_Position.z = gl_Position.w * 0.999999;
        vAlpha = kGlowAlpha * (1.0 - t) * (1.0 - t);
    }
}
