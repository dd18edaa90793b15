#version 450
#extension GL_GOOGLE_include_directive : require
// Bloom's three finest levels in one dispatch (bloom_down_pass.glsl).
#include "bloom_down_pass.glsl"
