/*
 * Builds the look in layers, each laid over the one before, so a "--look-set" wins over the same
 * key in the file and a later one over an earlier. The first failure gives up the whole look and
 * returns only its message.
 */
#include "app/frame/options/look_options.hpp"

#include <fmt/format.h>

#include <vector>

#include "app/frame/log.hpp"
#include "app/frame/look/look_file.hpp"
#include "app/frame/look/look_presets.hpp"
#include "app/frame/manifest/text_file.hpp"

namespace skarvendel_host::app::look {

std::expected<LookSettings, std::string> look_settings_from_options(const HostOptions& options) {
  LookSettings settings = look_settings_for(options.look_preset);
  if (options.look_file) {
    auto text = manifest::read_text_file(*options.look_file, manifest::kLookFileCap);
    if (!text) return std::unexpected(fmt::format("{}: {}", *options.look_file, text.error()));
    std::vector<std::string> skipped;
    // Unknown keys are gathered instead of failing the merge, and they are logged only once it has
    // succeeded; a file that fails gives its error alone, with the path in front.
    auto applied = merge_look_toml(settings, *text, &skipped);
    if (!applied) return std::unexpected(fmt::format("{}: {}", *options.look_file, applied.error()));
    settings = std::move(*applied);
    const auto log = module_logger("skarvendel_host::app::look");
    for (const std::string& key : skipped) log->warn("look file {}: unknown key `{}` skipped", *options.look_file, key);
  }
  for (const std::string& set : options.look_sets)
    if (auto error = apply_look_set(settings, set)) return std::unexpected(std::move(*error));
  return settings;
}

}  // namespace skarvendel_host::app::look
