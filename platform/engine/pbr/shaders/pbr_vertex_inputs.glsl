// The vertex attributes of a mesh, those its pipeline has (the VERTEX_* and SKINNED defines).

layout(location = 0) in vec3 in_position;
#ifdef VERTEX_NORMALS
layout(location = 1) in vec3 in_normal;
#endif
#ifdef VERTEX_UVS
layout(location = 2) in vec2 in_uv;
#endif
#ifdef VERTEX_TANGENTS
layout(location = 3) in vec4 in_tangent;
#endif
#ifdef VERTEX_COLORS
layout(location = 4) in vec4 in_color;
#endif
#ifdef VERTEX_UVS_B
layout(location = 7) in vec2 in_uv_b;
#endif
#ifdef SKINNED
layout(location = 5) in uvec4 in_joint_indices;
layout(location = 6) in vec4 in_joint_weights;
#endif
