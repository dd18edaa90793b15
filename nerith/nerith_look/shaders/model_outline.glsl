// The uniform block of the model outline material (set 1, binding 0).
layout(set = 1, binding = 0) uniform ModelOutlineUniform {
  vec4 colour;  // linear RGBA, written unchanged
  vec4 size;    // x: width in viewport pixels, y: shell tolerance along the view axis (world units)
} outline;
