// The conversions that the converter's commands run, as one record of functions, so that each command
// is written against them and tests can stand in for them. built_conversions() gives the ones this
// program has:
//   unit_model   the conversion of one unit into a GLB (skeleton, meshes, clips)
//   environment  the environment conversion, which writes its own model files below the glb folder
//   ui, portal   the interface art and town-portal exports
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "model/build.hpp"
#include "storage/asset_access.hpp"
#include "value/value.hpp"
#include "vfx/town_portal.hpp"

namespace v2a_convert::command {

template <class T>
using Result = std::expected<T, Error>;
using Bytes = std::vector<std::uint8_t>;
// Relative path to file bytes, in ascending byte order of path.
using FileSet = std::map<std::string, Bytes>;

// What a model is converted with: empty for a unit given by path, a recipe model's values otherwise.
struct ModelOptions {
  std::map<std::string, std::string> parts;
  std::vector<std::string> clips;
  std::map<std::string, std::string> dye;
  std::map<std::string, std::string> attach;
  std::vector<std::string> animations;
  std::set<std::string> variants;
  bool all_variants = false;
};

// The unit model build's result: GLB bytes, bone and mesh counts, clip names.
using ModelOutput = model::ModelOutput;

// The town-portal export's files (among them "vfx/town_portal/portal.resolved.json") and manifest.
using PortalOutput = vfx::PortalOutput;

struct Conversions {
  std::function<Result<ModelOutput>(storage::AssetAccess& access, std::string_view unit_json,
                                    const ModelOptions& options, std::uint32_t limit)>
      unit_model;
  std::function<Result<value::Value>(storage::AssetAccess& access, std::string_view recipe,
                                     std::string_view fingerprint, std::uint32_t limit,
                                     const std::filesystem::path& glb_folder)>
      environment;
  std::function<Result<FileSet>(storage::AssetAccess& access, std::string_view fingerprint)> ui;
  std::function<Result<PortalOutput>(storage::AssetAccess& access, std::string_view fingerprint)> portal;
};

Conversions built_conversions();

}  // namespace v2a_convert::command
