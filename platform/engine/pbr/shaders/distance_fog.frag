#version 450
#extension GL_GOOGLE_include_directive : require
// Distance fog as a fullscreen pass of its own (distance_fog.glsl).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
#include "distance_fog.glsl"

void main() { out_color = scene_material(texture(scene_color, v_uv), v_uv); }
