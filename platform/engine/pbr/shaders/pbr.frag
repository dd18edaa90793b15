#version 450
#extension GL_GOOGLE_include_directive : require
// The standard material: its surface, lit (or written into the prepass targets under PREPASS_PIPELINE).
#include "pbr_fragment.glsl"

void main() { pbr_output(pbr_input_from_standard_material()); }
