// What a fullscreen material's fragment shader reads (include it after #version):
//   v_uv: the target texel's UV (top left 0, 0); scene_color: the view's colour so far;
//   scene_depth: its depth (reversed: 1 near, 0 far), scene_normals and scene_motion_vectors where the
//   material declares them (plain white otherwise); material: its uniform block, which the material's
//   own shader declares at set 0, binding 4.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D scene_color;
layout(set = 0, binding = 1) uniform sampler2D scene_depth;
layout(set = 0, binding = 2) uniform sampler2D scene_normals;
layout(set = 0, binding = 3) uniform sampler2D scene_motion_vectors;
