#version 450
// Copies a camera's prepass depth (the quad's texture) into a one-channel float target of its size, one
// texel per pixel, for the main-pass materials that read it (set 0 binding 7 of their pipelines).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_depth;
layout(set = 0, binding = 0) uniform sampler2D u_texture;

void main() {
  out_depth = vec4(texelFetch(u_texture, ivec2(gl_FragCoord.xy), 0).r, 0.0, 0.0, 1.0);
}
