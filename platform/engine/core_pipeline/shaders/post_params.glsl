// The push constants of the built-in post passes: two vectors whose meaning each pass gives.
layout(push_constant) uniform PostParams {
  vec4 a;
  vec4 b;
} post;
