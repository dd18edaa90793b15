// The SHA-256 of the source text of the converter modules whose code shapes the town-portal export
// (gltf, granny, model, static_model, texture, vfx), taken when the program is built: each module's
// text is its folder's .hpp and .cpp files joined in ascending order of their names.
#pragma once

#include <span>
#include <string_view>

namespace v2a_convert::vfx {

struct ModuleSource {
  std::string_view file;    // the module name and ".cpp", as the manifest keys it
  std::string_view sha256;  // 64 lower-case hexadecimal digits
};

// In ascending order of module name.
std::span<const ModuleSource> module_sources();

}  // namespace v2a_convert::vfx
