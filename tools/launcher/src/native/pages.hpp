// The launcher window's pages, drawn every frame from the application record: the header with the
// title and the page tabs, the play bar docked at the bottom, and the page body (Library, Launch
// options or Sounds) with the activity log and the footer. Clicks change the record at once; buttons
// that change a folder or start work are enabled only while no job runs.
//   The asset cards share one frame (a numbered header with a ready badge, the card's own content and
//   a problem line) and one rule: every folder change requests a new setup check.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/launcher_app.hpp"
#include "assets/setup_status.hpp"
#include "native/widgets.hpp"

namespace launcher::native {

namespace fs = std::filesystem;
using assets::SetupCheck;
using assets::SetupStatus;

// The whole central area: header, separator, play bar at the bottom, scrolling page body.
void launcher_central_panel(app::LauncherApp& app);
void header_row(app::LauncherApp& app);
void title_block();
void page_tabs(app::LauncherApp& app);
void page_body(app::LauncherApp& app);
void import_activity_log(const app::LauncherApp& app);

void play_bar(app::LauncherApp& app);

// What the play bar's status line tells: the ready flag (no job, no game, a launch plan that can
// start), the 3D preview note, the launch plan's problem, no job running, the game running.
struct PlayState {
  bool ready = false;
  bool preview_note = false;
  std::optional<std::string> problem;
  bool idle = true;
  bool game_running = false;
};
std::string_view status_sentence(const PlayState& state);
// The sentence, and below it in small muted text the launch plan's problem.
void status_line(const PlayState& state);
// "Graphics" in small muted text and the render-mode drop-down "playbar_render_mode".
void playbar_graphics_selector(Row& row, std::string& render_mode);

// The setup check items by their place in the report (0 executable ... 9 V2A Remastered sounds).
const SetupStatus& setup_item(const SetupCheck& report, std::size_t index);

// A framed box around `content` with the cards' fill, outline and corners and the given inner margin.
void framed_card(std::string_view id, float margin, const std::function<void()>& content);
// The card's header row: its number, its title and, at the row's right end, the item's badge.
void asset_card_header(std::string_view number, std::string_view title, const SetupStatus& item);
void asset_card(std::string_view number, std::string_view title, const SetupStatus& item,
                const std::function<void()>& body);
void ready_badge(const SetupStatus& item);
void problem_line(const SetupStatus& item);
void path_label(const std::optional<fs::path>& path);
// A label, the folder's line and a "Browse…" button whose folder picker is titled with the label.
void folder_row(app::LauncherApp& app, std::string_view title, std::optional<fs::path>& folder);
// The sequel's installation an import reads: the saved one when it is an installation, else the folder
// the user picks, normalised; none when the picker is cancelled.
std::optional<fs::path> v2a_install_for_import(app::LauncherApp& app, std::string_view picker_title);
// A one-line field 300 points wide showing the path; an edit in this frame replaces the path.
void path_text_field(std::string_view id, fs::path& path);

void library_page(app::LauncherApp& app, const SetupCheck& items, bool idle);
void v2a_assets_panel(app::LauncherApp& app, const SetupCheck& items, bool idle);
void sounds_page(app::LauncherApp& app, const SetupCheck& items, bool idle);
void options_page(app::LauncherApp& app, bool idle);
// The rows of the Launch options page and the body of its collapsible section.
void runtime_row(settings::Settings& settings);
void game_executable_row(app::LauncherApp& app);
void resolution_row(settings::Settings& settings);
void renderer_row(settings::Settings& settings);
void import_tools_section(app::LauncherApp& app);
void companions_panel(app::LauncherApp& app);
void render_mode_selector(std::string_view id, std::string& render_mode);
// The items of the companion-AI list (the external program first) and of the microphone list ("System
// default", then each device by name), the current choice selected.
std::vector<ComboEntry> companion_ai_choices(settings::CompanionAi current);
std::vector<ComboEntry> microphone_choices(std::span<const std::string> names,
                                           const std::optional<std::string>& chosen);
// The sound-pack drop-down "sound_pack", 260 points wide, inert while `enabled` is false.
void sound_pack_selector(bool enabled, const SetupCheck& items, settings::SoundPack& pack);

// The composed items of the sequel art card and of the sound import card.
SetupStatus sequel_card_item(const app::LauncherApp& app, const SetupCheck& items);
SetupStatus sound_import_item(const app::LauncherApp& app, const SetupCheck& items);
// The sound folder in use: the chosen one, else the sound library.
fs::path effective_sound_folder(const app::LauncherApp& app);

}  // namespace launcher::native
