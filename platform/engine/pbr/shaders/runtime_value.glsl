// A uniform or push-constant value that decides a branch or a loop, passed through something the compiler
// cannot see through (the fragment's position is never that far left). A driver may otherwise compile the
// shader anew with those values folded in each time the draw's uniforms are bound, and keep every copy:
// the software Vulkan driver did so for each lit draw of every frame (some 4 MB a frame), and for the
// volumetric fog's pass, whose loop bounds come from its uniform block. Fragment stage only.
uint runtime_value(uint value) { return gl_FragCoord.x < -1.0e30 ? 0u : value; }
int runtime_value(int value) { return gl_FragCoord.x < -1.0e30 ? 0 : value; }
float runtime_value(float value) { return gl_FragCoord.x < -1.0e30 ? 0.0 : value; }
bool runtime_value(bool value) { return gl_FragCoord.x < -1.0e30 ? false : value; }
