#include <fmt/format.h>

#include <algorithm>

#include "app/microphones.hpp"
#include "assets/package_root.hpp"
#include "native/pages.hpp"
#include "native/widgets.hpp"

namespace launcher::native {
namespace {

constexpr std::string_view kRtQualities[] = {"low", "medium", "high"};
constexpr std::array<std::uint32_t, 2> kResolutions[] = {
    {1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

void game_executable_section(app::LauncherApp& app, bool idle) {
  settings::Settings& s = app.settings;
  label("Game executable", {kParchment, Font::Strong, false});
  path_label(s.game.empty() ? std::nullopt : std::optional<fs::path>(s.game));
  Row row(true);
  row.item(button_width("Choose executable\u2026"));
  if (button("Choose executable\u2026", idle)) {
    const auto picked = app.pick ? app.pick({false, "Select the game executable", {}, {}}) : std::nullopt;
    if (picked) app::choose_game(s, *picked);
  }
  const std::string_view runtime =
      s.runtime == settings::GameRuntime::Classic ? "Classic standalone core" : "Nerith 3D host";
  row.item(text_width(runtime));
  label(runtime, {kGrey, Font::Body, false});
}

void display_section(app::LauncherApp& app) {
  settings::Settings& s = app.settings;
  label("Resolution and display", {kParchment, Font::Strong, false});
  Row row(true);
  const std::string shown = fmt::format("{} x {}", s.resolution[0], s.resolution[1]);
  std::vector<ComboEntry> entries;
  for (const auto& r : kResolutions) {
    entries.push_back({fmt::format("{} x {}", r[0], r[1]), !s.auto_resolution, r == s.resolution, {}});
  }
  row.item(160);
  if (const auto picked = combo("resolution", shown, entries, 160, !s.auto_resolution))
    s.resolution = kResolutions[*picked];
  row.item(checkbox_width("Follow the display"));
  checkbox("Follow the display", s.auto_resolution);
}

void render_section(app::LauncherApp& app) {
  settings::Settings& s = app.settings;
  const bool host = s.runtime == settings::GameRuntime::Nerith;
  label("Render mode", {kParchment, Font::Strong, false});
  {
    Row row(true);
    row.item(150);
    render_mode_selector("render_mode", s.render_mode);
  }
  label("Ray tracing", {kParchment, Font::Strong, false});
  Row row(true);
  row.item(checkbox_width("Ray tracing"));
  checkbox("Ray tracing", s.rt, host, {}, "The classic core draws without ray tracing.");
  std::vector<ComboEntry> entries;
  for (std::string_view q : kRtQualities) entries.push_back({std::string(q), true, q == s.rt_quality, {}});
  row.item(120);
  if (const auto picked = combo("rt_quality", s.rt_quality, entries, 120, host && s.rt)) {
    s.rt_quality = std::string(kRtQualities[*picked]);
  }
}

void importer_section(app::LauncherApp& app) {
  label("Importer tools", {kParchment, Font::Strong, false});
  weak_label("The folder that holds mapping.toml and env_mapping.toml, or the package folder around it.");
  folder_row(app, "Importer tools folder", app.settings.importer);
}

void classic_options_section(app::LauncherApp& app) {
  settings::LegacyOptions& legacy = app.legacy_options;
  if (!collapsing("Classic game options", false)) return;
  for (std::size_t i = 0; i < settings::kLegacyOptions.size(); ++i) {
    bool on = legacy.switches[i] != 0;
    if (checkbox(settings::kLegacyOptions[i].label, on)) legacy.switches[i] = on ? 1 : 0;
  }
}

}  // namespace

void options_page(app::LauncherApp& app, bool idle) {
  label("Launch options", {std::nullopt, Font::Heading, true});
  space(8);
  framed_card("options_game", 18, [&] {
    game_executable_section(app, idle);
    space(10);
    display_section(app);
    space(10);
    render_section(app);
  });
  space(10);
  framed_card("options_companions", 18, [&] {
    label("Companions", {kParchment, Font::Strong, false});
    companions_panel(app);
  });
  space(10);
  framed_card("options_importer", 18, [&] {
    importer_section(app);
    classic_options_section(app);
  });
}

void companions_panel(app::LauncherApp& app) {
  settings::Settings& s = app.settings;
  weak_label("In the campaign, hire companions at Redez's tavern. Ctrl+click gives them orders.");
  checkbox("Bring companions to Survivors", s.companions);
  checkbox("Enable companion voice (F4)", s.companion_voice);
  {
    Row row(true);
    row.item(text_width("Companion AI"));
    label("Companion AI", {std::nullopt, Font::Body, false});
    const bool quillimar = s.companion_ai == settings::CompanionAi::Quillimar;
    const std::vector<ComboEntry> entries = {{"Built-in", true, !quillimar, {}}, {"Quillimar", true, quillimar, {}}};
    row.item(160);
    if (const auto picked = combo("companion_ai", quillimar ? "Quillimar" : "Built-in", entries, 160)) {
      s.companion_ai = *picked == 1 ? settings::CompanionAi::Quillimar : settings::CompanionAi::BuiltIn;
    }
  }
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
  app::take_microphone_scan(app);
  const bool cached = app.microphone_list && app.microphone_list->executable == s.game;
  const bool refresh = button("Refresh microphones");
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

  Row row(true);
  row.item(text_width("Microphone"));
  label("Microphone", {std::nullopt, Font::Body, false});
  std::vector<ComboEntry> entries = {{"System default", true, !s.voice_microphone, {}}};
  for (const std::string& name : names) entries.push_back({name, true, s.voice_microphone == name, {}});
  row.item(260);
  if (const auto picked =
          combo("voice_microphone", s.voice_microphone ? *s.voice_microphone : "System default", entries, 260)) {
    if (*picked == 0) {
      s.voice_microphone.reset();
    } else {
      s.voice_microphone = names[*picked - 1];
    }
  }
  if (s.voice_microphone && !app.microphone_scan &&
      std::find(names.begin(), names.end(), *s.voice_microphone) == names.end()) {
    label("The saved microphone is unavailable. Reconnect it or choose another.", {kGold});
  }
}

}  // namespace launcher::native
