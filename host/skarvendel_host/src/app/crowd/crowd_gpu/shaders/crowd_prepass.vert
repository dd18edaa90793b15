#version 450
#extension GL_GOOGLE_include_directive : require
#ifndef PREPASS_PIPELINE
#define PREPASS_PIPELINE 1
#endif
#include "crowd_vertex.glsl"
