#version 450
// Copies a texture into a target of its size, one texel per pixel.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D u_texture;

void main() { out_color = texelFetch(u_texture, ivec2(gl_FragCoord.xy), 0); }
