// Fuzzes the launcher's readers of outside text: the classic options text (with its round trip
// through the written text), the settings reader (a record it accepts is written and read back
// unchanged), the relative asset path rule, the failure markers of tool output, and the Steam library
// file reader (a path it finds is never longer than the text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/asset_locations.hpp"
#include "assets/path_rules.hpp"
#include "jobs/child_process.hpp"
#include "settings/legacy_options.hpp"
#include "settings/settings.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  using namespace launcher::settings;
  LegacyOptions parsed = parse_legacy_options(text);
  check(parsed.zoom_quarters >= 4 && parsed.zoom_quarters <= 16);
  check(parsed.ui_scale_quarters >= 4 && parsed.ui_scale_quarters <= 16);
  for (std::uint8_t flag : parsed.switches) check(flag <= 1);
  // Folder texts without line breaks survive the written text.
  if (parsed.data_dir.find_first_of("\r\n") == std::string::npos &&
      parsed.hd_dir.find_first_of("\r\n") == std::string::npos) {
    LegacyOptions back = parse_legacy_options(legacy_options_text(parsed));
    back.source_text = parsed.source_text;
    back.from_empty_text = parsed.from_empty_text;
    check(back == parsed);
  }

  if (auto settings = parse_settings_json(text)) {
    const Settings normal = normalize_settings(*settings);
    check(normalize_settings(normal) == normal);
    if (auto written = settings_to_json_text(*settings)) {
      auto back = parse_settings_json(*written);
      check(back && *back == *settings);
    }
  }

  if (auto path = launcher::assets::check_portable_asset_path(text)) {
    check(!path->empty() && path->is_relative());
    for (const auto& piece : *path) check(piece != "." && piece != ".." && !piece.empty());
  }

  for (const std::string& library : launcher::assets::steam_library_paths(text)) check(library.size() <= text.size());

  (void)launcher::jobs::reports_failures(text);
  launcher::jobs::OutputSummary summary;
  launcher::jobs::note_output_line(summary, text);
  return 0;
}
