/*
 * Draws the bar at the bottom of the window: the last status message, the running job with its
 * progress, and the row of play buttons. play_bar asks for a launch plan every frame and reduces
 * it, together with the job and the running game, to one can_play flag. The buttons and the status
 * sentence both use that flag, so they agree on whether the game can start. The render mode edited
 * here is the same setting the options page edits.
 */
#include <fmt/format.h>

#include <algorithm>

#include "app/actions.hpp"
#include "app/game_start.hpp"
#include "native/pages.hpp"
#include "native/play_bar_services.hpp"
#include "native/widgets.hpp"

namespace launcher::native {
namespace {

constexpr std::string_view kStopping = "Stopping and preserving existing assets\u2026";
const ImVec2 kPlaySize{200, 48};
const ImVec2 kResumeSize{124, 48};

void job_row(app::LauncherApp& app) {
  Row row(false);
  row.item(ImGui::GetTextLineHeight());
  spinner();
  const std::string_view text = app.cancel_requested ? kStopping : std::string_view(app.job_label);
  row.item(text_width(text));
  label(text, {std::nullopt, Font::Body, false});
  row.item(button_width("Cancel"));
  if (button("Cancel", !app.cancel_requested)) {
    // The queue is emptied first, so no queued job follows the cancelled one. The job itself is
    // only asked to stop: it stays in app.job until it ends, and cancel_requested changes the text
    // and disables the button meanwhile.
    app.job_queue.clear();
    if (app.job) {
      app.job->request_cancel();
      app.cancel_requested = true;
    }
  }
}

void play_buttons(app::LauncherApp& app, bool can_play, bool hd_preview, const std::optional<std::string>& message) {
  const bool host = app.settings.runtime == settings::GameRuntime::Nerith;
  Row row(false);
  row.item(kPlaySize.x);
  if (button("PLAY", can_play, {}, {}, {kPlaySize, kGold, Font::Play})) app::start_game(app, false);
  if (host) {
    row.item(kResumeSize.x);
    constexpr std::string_view kResumeHover = "Load the last single-player save";
    // A pending lobby join rules out loading a save, while PLAY stays available for joining.
    const bool resume = can_play && !app.pending_join;
    if (button("Resume Save", resume, kResumeHover,
               app.pending_join ? "Press Play to join the lobby game" : kResumeHover, {kResumeSize})) {
      app::start_game(app, true);
    }
    playbar_graphics_selector(row, app.settings.render_mode);
  }
  // Reserves the width of this one sentence whatever the status says, so the row does not shift as
  // the text changes.
  row.item(text_width("Ready to enter Harrowmere"));
  readiness_text({can_play, hd_preview, message, !app.job, app.child.has_value()});
}

}  // namespace

// The order of the tests sets the priority: ready comes first, then a running game, then a running
// job. With a game and a job both running the answer is "Game is running".
std::string_view status_sentence(const PlayState& state) {
  if (state.ready)
    return state.preview_note ? "3D preview: HD ground tiles show in HD 2D" : "Ready to enter Harrowmere";
  if (!state.game_running) return state.idle ? "Setup needs attention" : "Finish or cancel setup before playing";
  return "Game is running";
}

void status_line(const PlayState& state) {
  // The group makes both lines count as one item, so the problem sits under the sentence and not
  // under the start of the row.
  ImGui::BeginGroup();
  label(status_sentence(state));
  if (state.problem) label(*state.problem, {kGrey, Font::Small});
  ImGui::EndGroup();
}

void playbar_graphics_selector(Row& row, std::string& render_mode) {
  row.item(text_width("Graphics", Font::Small));
  label("Graphics", {kGrey, Font::Small, false});
  row.item(150);
  render_mode_selector("playbar_render_mode", render_mode);
}

namespace {

// The items of the render-mode list: each mode's label with its description as hover text, the one whose
// value equals the setting exactly drawn selected (a hand-written value selects none).
std::vector<ComboEntry> render_mode_choices(std::string_view render_mode) {
  std::vector<ComboEntry> entries;
  for (const app::RenderModeInfo& mode : app::kRenderModes) {
    entries.push_back({std::string(mode.label), true, render_mode == mode.value, std::string(mode.description)});
  }
  return entries;
}

}  // namespace

void render_mode_selector(std::string_view id, std::string& render_mode) {
  // A hand-written value still gets a label to show, but no entry is selected. Any pick then
  // replaces it with an exact value from kRenderModes, whose order the entries follow.
  const app::RenderModeInfo& current = app::render_mode_info(render_mode);
  const std::vector<ComboEntry> entries = render_mode_choices(render_mode);
  if (const auto picked = combo(id, current.label, entries, 150, true, current.description)) {
    if (!entries[*picked].selected) render_mode = std::string(app::kRenderModes[*picked].value);
  }
}

void play_bar(app::LauncherApp& app) {
  if (!app.status.text.empty()) {
    label(app.status.text, {app.status.error ? kRed : kGreen});
    space(6);
  }
  if (app.job) {
    job_row(app);
    // A total that is unknown or zero draws no bar, which also avoids dividing by zero. With 30 of
    // 40 the bar is at 0.75; with 45 of 40 it stops at 1.0 while the text still says 45 / 40.
    if (app.job_progress && app.job_progress->total && *app.job_progress->total != 0) {
      const std::uint64_t done = app.job_progress->done, total = *app.job_progress->total;
      const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
      progress_bar(static_cast<float>(fraction), fmt::format("{} / {}", done, total));
    }
  }
  // Has three outcomes: no plan at all, a plan that can start, or an error. Only the error yields
  // a message; without a plan PLAY is disabled and no problem is shown.
  const auto launch = app::build_launch_plan(app);
  const bool idle = !app.job;
  const bool can_play = idle && !app.child && launch && launch->has_value();
  const bool hd_preview = app.settings.runtime == settings::GameRuntime::Nerith && app.settings.render_mode == "3d" &&
                          app.settings.use_hd && app.setup_check && app.setup_check->hd.ok;
  std::optional<std::string> message;
  if (launch && !launch->has_value()) message = launch->error();
  play_buttons(app, can_play, hd_preview, message);
}

}  // namespace launcher::native
