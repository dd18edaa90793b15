/*
 * Classifies a material by the file paths of its albedo textures, where one matching entry is
 * enough.
 */
#include "model_materials/ground_dressing.hpp"

#include <string>

namespace v2a_convert::model {

bool is_ground_dressing(const value::Value& material) {
  const value::Array* maps = material["Maps"].as_array();
  if (maps == nullptr) return false;
  for (const value::Value& map : *maps) {
    const std::string* usage = map["Usage"].as_string();
    if (usage == nullptr || *usage != "AlbedoTexture") continue;
    const std::string* file = map["Map"]["Texture"]["FromFileName"].as_string();
    // An albedo entry without a file name is passed over, so a later entry can still match.
    if (file == nullptr) continue;
    std::string path = *file;
    for (char& c : path) {
      if (c == '\\')
        c = '/';
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    // The folder may stand anywhere in the path, so a leading drive or root folder makes no
    // difference.
    if (path.find("env/texture/global/decal/") != std::string::npos ||
        path.find("env/texture/terrain/") != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace v2a_convert::model
