#version 330 core
// A round sprite with a bright white core and a soft halo over the colour the vertex
// stage gave the point. Sprites of a pixel or two are drawn flat: their few pixels would
// otherwise all fall in the faint halo.

flat in vec4 vColour;  // the point's colour, and its opacity before the fall-off

out vec4 fragColour;

void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(p, p);
    if (r2 > 1.0) discard;
    // gl_PointCoord steps by one over the sprite's size per pixel.
    float pixels = 1.0 / max(abs(dFdx(gl_PointCoord.x)), 1e-3);
    float q = 1.0 - r2 * clamp((pixels - 1.0) * (1.0 / 3.0), 0.0, 1.0);
    float core = q * q * q * q;
    float alpha = vColour.a * min(core + 0.5 * q, 1.0);
    // Fringes this faint change no pixel visibly: skip their blending.
    if (alpha < 0.05) discard;
    fragColour = vec4(mix(vColour.rgb, vec3(1.0), 0.5 * core), alpha);
}
