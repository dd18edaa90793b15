#pragma once
// The batch form of the baking mode ("--all"): every monster appearance of the converter's
// mapping.resolved.json (one GLB with one set of texture overrides) baked into a pack under
// V2A/impostors by a child run of the single-model form, one at a time, with a time-out and retries at a
// wider frame when the model touches its cell's edge; existing packs are verified and left alone, a
// marker keeps a resumed batch to its settings, and a JSON report lists every appearance.
//   collect_appearances(mapping): the appearances in their order, or the mapping's error
//   batch_plan(appearances, frames, size, adaptive): the plan lines
//   run_bake_child(command, timeout): the child's exit code and standard error, or the launch error or
//     "bake exceeded {} seconds"
//   verify_existing_pack(...): whether a pack folder matches the appearance and its files
//   run_batch_bake(args, io): the whole batch; an error text for the caller to print
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/tools/impostor_bake/bake_job.hpp"
#include "process/process.hpp"

namespace skarvendel_host::app::impostor_bake {

struct ClipOrder {
  bool operator()(const ClipRequest& a, const ClipRequest& b) const {
    if (a.name != b.name) return a.name < b.name;
    return !a.looping && b.looping;  // "once" before "loop"
  }
};

struct Appearance {
  std::string glb;
  std::map<std::string, std::string> textures;  // material name -> texture path
  std::set<ClipRequest, ClipOrder> clips;
};

std::expected<std::vector<Appearance>, std::string> collect_appearances(std::string_view mapping_text);
std::string batch_plan(const std::vector<Appearance>& appearances, std::uint32_t frames, std::uint32_t size,
                       bool adaptive);
// "pack-" and 16 hexadecimal digits of the SHA-256 of the appearance's key.
std::string pack_name(const Appearance& appearance);

struct ChildResult {
  std::uint32_t exit_code = 0;
  std::string error_output;
};
std::expected<ChildResult, std::string> run_bake_child(const process::Command& command, std::uint32_t timeout_seconds);

bool verify_existing_pack(const std::filesystem::path& v2a, const std::filesystem::path& pack,
                          const Appearance& appearance, std::uint32_t frames, std::uint32_t size,
                          std::optional<float> adaptive_fps);

struct BatchIo {
  std::ostream& out;
  std::ostream& err;
  std::filesystem::path executable;  // the program the children run ("--bake-v2a-impostors ...")
};

std::expected<void, std::string> run_batch_bake(std::span<const std::string> args, const BatchIo& io);

}  // namespace skarvendel_host::app::impostor_bake
