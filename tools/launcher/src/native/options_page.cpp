/*
 * Draws the Launch options page and edits app.settings and app.legacy_options in place, without an
 * apply step. options_page decides which rows appear from the chosen runtime: companions and
 * renderer for Nerith, the classic display switches otherwise. The drop-downs share one pattern:
 * build the entries in table order, then turn the picked index back into a value from the same
 * table. The companions panel also drives the microphone scan, whose state lives in the
 * application record between frames.
 */
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/microphones.hpp"
#include "assets/package_root.hpp"
#include "files/utf8.hpp"
#include "native/launch_option_services.hpp"
#include "native/pages.hpp"
#include "native/widget_services.hpp"
#include "native/widgets.hpp"

namespace launcher::native {
namespace {

// The entries are built in this order and the picked index is looked up here again, so the
// drop-down and the table must stay in step. The text itself is what gets saved.
constexpr std::string_view kRtQualities[] = {"low", "medium", "high", "ultra"};
constexpr std::array<std::array<std::uint32_t, 2>, 19> kResolutionPresets = {{
    {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024}, {1366, 768},
    {1440, 900},  {1600, 900},  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1080}, {2560, 1440},
    {2560, 1600}, {3440, 1440}, {3840, 2160}, {5120, 2880}, {7680, 4320},
}};
constexpr std::string_view kNerithRuntime = "3D game (Nerith)";
constexpr std::string_view kClassicRuntime = "Classic SDL game";
constexpr float kLabelWidth = 130;

std::string size_text(const std::array<std::uint32_t, 2>& size) {
  return fmt::format("{} \u00d7 {}", size[0], size[1]);
}

void row_label(Row& row, std::string_view text) {
  // Labels shorter than 130 still take 130, so the controls of successive rows line up; a longer
  // label widens its own row instead of being cut off.
  row.item(std::max(kLabelWidth, text_width(text)));
  label(text, {std::nullopt, Font::Body, false});
}

void heading(std::string_view text) { label(text, {std::nullopt, Font::Heading, false}); }

// The check boxes of the classic options whose keys begin with one of `prefixes`, in table order.
void legacy_switches(settings::LegacyOptions& legacy, std::initializer_list<std::string_view> prefixes) {
  for (std::size_t i = 0; i < settings::kLegacyOptions.size(); ++i) {
    const std::string_view key = settings::kLegacyOptions[i].key;
    if (std::ranges::none_of(prefixes, [&](std::string_view p) { return key.starts_with(p); })) continue;
    // The switches lie in the same order as kLegacyOptions, so one index serves both. Any stored
    // value but 0 shows as ticked, and it is rewritten as 0 or 1 only when the user clicks.
    bool on = legacy.switches[i] != 0;
    if (checkbox(settings::kLegacyOptions[i].label, on)) legacy.switches[i] = on ? 1 : 0;
  }
}

}  // namespace

// The companion-AI items: the external program first, then the built-in AI.
std::vector<ComboEntry> companion_ai_choices(settings::CompanionAi current) {
  const bool quillimar = current == settings::CompanionAi::Quillimar;
  return {{"Quillimar", true, quillimar, {}}, {"Built-in", true, !quillimar, {}}};
}

// The microphone items: "System default" (selected when none is saved), then each device by name; a saved
// name that is not listed selects nothing, and equal names select together.
std::vector<ComboEntry> microphone_choices(std::span<const std::string> names,
                                           const std::optional<std::string>& chosen) {
  std::vector<ComboEntry> entries = {{"System default", true, !chosen, {}}};
  // An empty choice never equals a name, so no device is selected together with "System default".
  for (const std::string& name : names) entries.push_back({name, true, chosen == name, {}});
  return entries;
}

namespace {

// The "Companion AI" row: the program that plays the hired companions.
void companion_ai_choice(settings::Settings& s) {
  Row row(true);
  row.item(text_width("Companion AI"));
  label("Companion AI", {std::nullopt, Font::Body, false});
  const bool quillimar = s.companion_ai == settings::CompanionAi::Quillimar;
  const std::vector<ComboEntry> entries = companion_ai_entries(s.companion_ai);
  row.item(160);
  // Index 0 is taken as Quillimar and anything else as the built-in AI, so the order of the
  // entries carries meaning. Picking the selected entry again changes nothing.
  if (const auto picked = combo("companion_ai", quillimar ? "Quillimar" : "Built-in", entries, 160)) {
    if (!entries[*picked].selected)
      s.companion_ai = *picked == 0 ? settings::CompanionAi::Quillimar : settings::CompanionAi::BuiltIn;
  }
}

// The "Microphone" row over the reported device names; "System default" clears the choice.
void microphone_choice(settings::Settings& s, const std::vector<std::string>& names) {
  Row row(true);
  row.item(text_width("Microphone"));
  label("Microphone", {std::nullopt, Font::Body, false});
  const std::vector<ComboEntry> entries = microphone_entries(names, s.voice_microphone);
  row.item(260);
  if (const auto picked =
          combo("voice_microphone", s.voice_microphone ? *s.voice_microphone : "System default", entries, 260)) {
    if (*picked == 0) {
      s.voice_microphone.reset();
    } else {
      // "System default" takes index 0 and shifts the devices by one: picking entry 2 stores
      // names[1].
      s.voice_microphone = names[*picked - 1];
    }
  }
}

}  // namespace

void runtime_row(settings::Settings& s) {
  Row row(false);
  row_label(row, "Game runtime");
  // Whatever is not Nerith is shown as classic, the same test options_page uses to choose its
  // rows.
  const bool classic = s.runtime != settings::GameRuntime::Nerith;
  const std::vector<ComboEntry> entries = {{std::string(kNerithRuntime), true, !classic, {}},
                                           {std::string(kClassicRuntime), true, classic, {}}};
  row.item(200);
  if (const auto picked = combo("runtime", classic ? kClassicRuntime : kNerithRuntime, entries, 200)) {
    if (!entries[*picked].selected)
      s.runtime = *picked == 0 ? settings::GameRuntime::Nerith : settings::GameRuntime::Classic;
  }
}

void game_executable_row(app::LauncherApp& app) {
  settings::Settings& s = app.settings;
  Row row(false);
  row_label(row, "Game executable");
  row.item(300);
  game_path_field(s.game);
  row.item(button_width("Browse\u2026"));
  // ImGui derives a button's identity from its text, and the folder rows of this page have
  // "Browse…" buttons too. The pushed ID keeps this one distinct, and the matching PopID must run
  // whether or not it was clicked.
  ImGui::PushID("game_executable");
  if (button("Browse\u2026")) {
    const auto picked =
        app.pick ? app.pick({false, "Select skarvendel_host or the classic game executable", {}, {}}) : std::nullopt;
    // The picked file also decides the runtime; a cancelled dialog changes nothing.
    if (picked) app::choose_game(s, *picked);
  }
  ImGui::PopID();
}

void resolution_row(settings::Settings& s) {
  Row row(false);
  row_label(row, "Resolution");
  std::vector<ComboEntry> entries;
  // A resolution outside the table selects no entry, yet the closed list still shows its size.
  for (const auto& preset : kResolutionPresets)
    entries.push_back({size_text(preset), true, preset == s.resolution, {}});
  row.item(160);
  // A preset is stored and ends "Match display" even when it was already the resolution.
  if (const auto picked = combo("native_resolution", size_text(s.resolution), entries, 160)) {
    // Entry 10, for example, stores 1920 × 1080. The check box is drawn after this, so it already
    // appears cleared in the same frame.
    s.resolution = kResolutionPresets[*picked];
    s.auto_resolution = false;
  }
  row.item(checkbox_width("Match display"));
  checkbox("Match display", s.auto_resolution);
}

void renderer_row(settings::Settings& s) {
  Row row(false);
  row_label(row, "Renderer");
  row.item(150);
  render_mode_selector("render_mode", s.render_mode);
  row.item(checkbox_width("Ray tracing"));
  checkbox("Ray tracing", s.rt, true, "Optional on supported GPUs. Disabled by default.");
  std::vector<ComboEntry> entries;
  for (std::string_view q : kRtQualities) entries.push_back({std::string(q), true, q == s.rt_quality, {}});
  row.item(120);
  // Enabled by the check box's value after this frame's click.
  if (const auto picked = combo("rt_quality", s.rt_quality, entries, 120, s.rt)) {
    // A saved quality that matches no table entry stays in place and is displayed until the user
    // picks one.
    if (!entries[*picked].selected) s.rt_quality = std::string(kRtQualities[*picked]);
  }
}

void import_tools_section(app::LauncherApp& app) {
  label("V2A conversion uses the included native importer and archive helper.");
  folder_row(app, "Importer tools", app.settings.importer);
  folder_row(app, "Installed V2A", app.settings.v2a_install);
  // The conversion may replace characters that are not valid text. That affects only these
  // displayed lines; the stored paths stay exact.
  weak_label("HD library: " + files::lossy_utf8(app.dirs.hd.native()));
  weak_label("V2A library: " + files::lossy_utf8(app.dirs.models.native()));
  weak_label("Settings: " + files::lossy_utf8(app.settings_path.native()));
}

void options_page(app::LauncherApp& app, bool idle) {
  settings::Settings& s = app.settings;
  // Read once before the runtime row, so a switch of runtime in this frame changes the visible
  // rows in the next one and the sections below agree with each other.
  const bool nerith = s.runtime == settings::GameRuntime::Nerith;
  // While a job runs the whole page, its collapsible section too, is drawn dimmed and inert.
  ImGui::BeginDisabled(!idle);
  heading("Game & display");
  runtime_row(s);
  game_executable_row(app);
  if (nerith) companions_panel(app);
  resolution_row(s);
  if (nerith) renderer_row(s);
  space(10);
  separator();
  heading("Gameplay");
  legacy_switches(app.legacy_options, {"Game.", "Mods."});
  if (!nerith) {
    separator();
    heading("Classic display");
    legacy_switches(app.legacy_options, {"Graphics."});
  }
  space(10);
  separator();
  if (collapsing("Import tools & library locations", false)) import_tools_section(app);
  ImGui::EndDisabled();
}

// Draws the companion switches, then goes on to the microphone only if voice is enabled and the
// game path is a regular file, since the scan is given that executable. Both early returns leave
// the saved microphone untouched.
void companions_panel(app::LauncherApp& app) {
  settings::Settings& s = app.settings;
  weak_label("In the campaign, hire companions at Redez's tavern. Ctrl+click gives them orders.");
  checkbox("Bring companions to Survivors", s.companions);
  checkbox("Enable companion voice (F4)", s.companion_voice);
  companion_ai_choice(s);
  if (s.companion_ai == settings::CompanionAi::Quillimar) {
    weak_label(app.companion_program_path
                   ? "Quillimar starts with the game and plays your companions once it connects. Until then, and if "
                     "it stops, the built-in AI does."
                   : "To have Quillimar play your companions, install Quillimar in the Quenna launcher and start "
                     "Skarvendel from there. Until then, the built-in AI plays them.");
  }
  if (!s.companion_voice) return;

  if (s.game.empty() || !assets::is_regular(s.game)) {
    weak_label("Choose a Nerith game executable to list microphones.");
    return;
  }
  // Comes before the tests below, so whatever it stores in the application record counts in this
  // frame.
  app::take_microphone_scan(app);
  // The list belongs to one executable; after another game is chosen it no longer counts and a new
  // scan starts by itself.
  const bool cached = app.microphone_list && app.microphone_list->executable == s.game;
  const bool refresh = button("Refresh microphones");
  // Runs every frame, so a scan already under way blocks another. A failed scan also leaves a
  // cached result, which keeps it from being retried each frame; "Refresh microphones" is the way
  // to try again.
  if (!app.microphone_scan && (refresh || !cached)) app::start_microphone_scan(app, s.game);
  std::vector<std::string> names;
  if (cached) {
    if (app.microphone_list->result) {
      names = *app.microphone_list->result;
    } else {
      label(app.microphone_list->result.error(), {kRed});
    }
  }
  if (app.microphone_scan) weak_label("Checking recording devices\u2026");

  microphone_choice(s, names);
  // The warning waits for the scan to finish, because until then the names may be empty and a
  // connected device would look missing.
  if (s.voice_microphone && !app.microphone_scan &&
      std::find(names.begin(), names.end(), *s.voice_microphone) == names.end()) {
    label("The saved microphone is unavailable. Reconnect it or choose another.", {kGold});
  }
}

}  // namespace launcher::native
