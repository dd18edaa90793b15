/*
 * Shows the run's state as a small text panel that is rebuilt whole. Each pass,
 * `build_survivors_run_hud` reduces the shown values to one string key and compares it with the
 * key kept in `SurvivorsUiState`. Only a different key removes the old tree and spawns a new one
 * from `run_hud_lines`, scaled by `run_hud_scale`. A value added to the lines must therefore also
 * go into `run_hud_key`, or the panel would keep showing its old text.
 */
#include "app/interface/survivors_ui/run_hud.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/frame/render_mode/render_mode.hpp"
#include "app/frame/render_mode/render_mode_names.hpp"
#include "app/frame/scene_state.hpp"
#include "app/interface/v2a_ui/ui_layout.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/render/ui.hpp"
#include "engine/text/text.hpp"

namespace skarvendel_host::app::survivors_ui {

namespace {

using engine::Color;

const Color kGold = Color::srgba(0.82f, 0.67f, 0.39f, 1);
const Color kParchment = Color::srgba(0.93f, 0.89f, 0.79f, 1);
const Color kGrey = Color::srgba(0.57f, 0.55f, 0.50f, 1);
const Color kPanel = Color::srgba(0.015f, 0.012f, 0.02f, 0.83f);
constexpr std::string_view kGap = "     ";

// Minutes are not carried into hours: 75 gives "01:15" and 3675 gives "61:15".
std::string clock_text(std::uint32_t seconds) { return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60); }

}  // namespace

// The smaller quotient wins, so the panel fits both ways: 1920 x 1080 gives 1.5, 800 x 600 gives
// min(0.625, 0.833) = 0.625, and 320 x 200 is raised from 0.25 to 0.4.
float run_hud_scale(std::array<float, 2> viewport) {
  const float qx = viewport[0] / 1280.0f, qy = viewport[1] / 720.0f;
  return std::max(std::isnan(qy) ? qx : std::min(qx, qy), 0.4f);
}

std::string_view difficulty_label(std::uint32_t difficulty) {
  switch (difficulty) {
    case 1: return "NIGHTMARE";
    case 2: return "HELL";
    default: return "NORMAL";
  }
}

std::string_view gear_sync_line(std::uint32_t gear_sync) {
  switch (gear_sync) {
    case 1: return "GEAR SYNCING - WAIT BEFORE CHANGING HOSTS";
    case 2: return "LATEST RECEIVED GEAR CHECKPOINT SAVED";
    case 3: return "GEAR IS SESSION ONLY";
    case 4: return "GEAR SAVED ON THIS HOST";
    default: return "";
  }
}

std::vector<RunHudLine> run_hud_lines(const SurvivorsUiSnapshot& s) {
  std::vector<RunHudLine> lines;
  // The boss part brings its own leading gap, so the line has no trailing blanks when no boss is
  // pending. The stat points below work the same way.
  lines.push_back({fmt::format("ACT {}/5{}{}{}{} / 04:00{}", s.act, kGap, difficulty_label(s.difficulty), kGap,
                               clock_text(s.act_seconds), s.boss_pending ? fmt::format("{}BOSS", kGap) : ""),
                   20, kGold});
  lines.push_back(
      {fmt::format("{} KILLS{}LEVEL {}{}TOTAL {}{}", s.kills, kGap, s.level, kGap, clock_text(s.total_seconds),
                   s.stat_points ? fmt::format("{}C: {} STATS", kGap, s.stat_points) : ""),
       15, kParchment});
  std::vector<std::string_view> hints;
  if (!s.rolling_world) hints.push_back("N: TRAVEL AT EDGE");
  if (s.gear_sync == 0) hints.push_back("V: SHOP");
  lines.push_back({fmt::format("{}", fmt::join(hints, kGap)), 12, kGrey});
  lines.push_back({std::string(gear_sync_line(s.gear_sync)), 12, kGrey});
  // The hint line is empty in a rolling world with a nonzero gear code, and the gear line is empty
  // for code 0. Dropping them here keeps blank rows out of the centred column.
  std::erase_if(lines, [](const RunHudLine& l) { return l.text.empty(); });
  return lines;
}

float run_hud_height(const SurvivorsUiSnapshot& s) { return s.gear_sync != 0 ? 92.0f : 76.0f; }

// The viewport belongs to the key because every size in the panel is multiplied by a scale derived
// from it.
std::string run_hud_key(const SurvivorsUiState& st, bool shown) {
  if (!shown) return {};
  const SurvivorsUiSnapshot& s = st.snapshot;
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}x{}", s.act, s.difficulty, s.act_seconds, s.total_seconds,
                     s.kills, s.level, s.boss_pending, s.stat_points, s.gear_sync, s.rolling_world, st.viewport[0],
                     st.viewport[1]);
}

void build_survivors_run_hud(ecs::World& w) {
  const auto* state = w.get_resource<SurvivorsUiState>();
  if (!state) return;
  const auto* scene = w.get_resource<SceneState>();
  const auto* native = w.get_resource<v2a_ui::NativeUi>();
  // When any of these conditions fails the key becomes empty. That differs from the key of a
  // visible panel, so the next pass removes the tree, and further hidden passes return early.
  const bool shown = render_mode::is_3d(w.get_resource<render_mode::RenderModeSetting>()) && scene &&
                     scene->in_game != 0 && state->snapshot.in_run && native && native->active;
  std::string key = run_hud_key(*state, shown);
  if (key == state->hud_signature) return;
  SurvivorsUiState& s = w.resource_mut<SurvivorsUiState>();
  s.hud_signature = std::move(key);
  // The root may already be gone, so it is despawned only while alive. The stored entity is
  // dropped either way, before the hidden case returns.
  if (s.hud_root) {
    if (w.is_alive(*s.hud_root)) w.despawn(*s.hud_root);
    s.hud_root.reset();
  }
  if (!shown) return;
  const float k = run_hud_scale(s.viewport);
  engine::Node panel{.position_type = engine::PositionType::Absolute,
                     .left = engine::Val::percent(50),
                     .top = engine::Val::px(10 * k),
                     .width = engine::Val::px(680 * k),
                     .height = engine::Val::px(run_hud_height(s.snapshot) * k),
                     .flex_direction = engine::FlexDirection::Column,
                     .justify_content = engine::JustifyContent::Center,
                     .align_items = engine::AlignItems::Center};
  // The left edge sits at half the window, so a margin of minus half the width centres the panel:
  // at scale 1.5 it is 1020 wide and moves back by 510.
  panel.margin.left = engine::Val::px(-340 * k);
  const ecs::Entity root = w.spawn(std::move(panel), engine::BackgroundColor{kPanel}, engine::GlobalZIndex{240},
                                   engine::Pickable{engine::Pickable::IGNORE}, ecs::Name{std::string(kRunHudName)});
  s.hud_root = root;
  // The lines hang under the root and no handle to them is kept, so removing the panel goes
  // through the root alone.
  for (const RunHudLine& line : run_hud_lines(s.snapshot))
    w.spawn(engine::Node{}, engine::Text(line.text),
            engine::TextFont{engine::Handle<engine::Font>{}, engine::FontSize::px(line.size * k),
                             engine::FontWeight::NORMAL},
            engine::TextColor{line.color}, engine::TextLayout{engine::JustifyText::Center},
            engine::Pickable{engine::Pickable::IGNORE}, ecs::ChildOf{root});
}

}  // namespace skarvendel_host::app::survivors_ui
