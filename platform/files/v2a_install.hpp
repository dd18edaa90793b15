#pragma once
// The sequel's installation in a folder, as the launcher and the converter both recognise it: a store
// install (".build.info" in the folder beside its data folder) or a Steam install (".build.config" inside
// the data folder). The data folder is "Data", else the first folder named "data" in any case among the
// folder's first 256 entries. Only reads; never fails.

#include <filesystem>

namespace files {

struct V2aInstall {
  enum class Kind { None, Sablegate, Steam };
  Kind kind = Kind::None;
  // Sablegate: the data folder; Steam: the data folder's ".build.config".
  std::filesystem::path path;
  bool operator==(const V2aInstall&) const = default;
};

V2aInstall detect_v2a_install(const std::filesystem::path& folder);

}  // namespace files
