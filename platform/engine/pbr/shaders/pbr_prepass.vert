#version 450
#extension GL_GOOGLE_include_directive : require
#define PREPASS_PIPELINE
#include "pbr_vertex.glsl"
