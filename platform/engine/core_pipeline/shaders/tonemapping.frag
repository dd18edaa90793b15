#version 450
#extension GL_GOOGLE_include_directive : require
// The tone mapping pass (tonemapping_pass.glsl).
#include "tonemapping_pass.glsl"
