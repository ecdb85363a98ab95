#version 330 core
// A round sprite with a bright white core and a soft halo. Sprites of a pixel or two
// are drawn flat: their few pixels would otherwise all fall in the faint halo.

in vec3 vColour;
in float vAlpha;
in float vPixels;

out vec4 fragColour;

const float kHaloDepth = 0.999999;  // in front of the ring glow, behind everything else

void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(p, p);
    if (r2 > 1.0) discard;
    r2 *= clamp((vPixels - 1.0) / 3.0, 0.0, 1.0);
    float core = exp(-6.0 * r2);
    float alpha = vAlpha * clamp(core + 0.5 * (1.0 - r2), 0.0, 1.0);
    if (alpha < 0.02) discard;
    // The halo goes to the back of the depth range, so that it never hides a star
    // behind it that is drawn later; only the core keeps its true depth.
    gl_FragDepth = core > 0.5 ? gl_FragCoord.z : kHaloDepth;
    fragColour = vec4(mix(vColour, vec3(1.0), 0.5 * core), alpha);
}
