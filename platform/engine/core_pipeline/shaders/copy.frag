#version 450
// The view's colour into the camera's target; with OVER (a camera that does not clear) with its alpha,
// which the pipeline blends over what the target holds.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D source;

void main() {
#ifdef OVER
  out_color = texture(source, v_uv);
#else
  out_color = vec4(texture(source, v_uv).rgb, 1.0);
#endif
}
