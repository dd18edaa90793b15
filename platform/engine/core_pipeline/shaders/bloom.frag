#version 450
#extension GL_GOOGLE_include_directive : require
// The bloom passes (bloom_pass.glsl).
#include "bloom_pass.glsl"
