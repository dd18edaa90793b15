#pragma once
// Inside the script module: what a command sees while it runs (the frame), the runner's shared
// operations and one `run` overload per command form, spread over the command files by family.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/frame/scene_state.hpp"
#include "app/tools/script/runner.hpp"
#include "app/tools/script/script.hpp"
#include "app/interface/view_2d/view_2d.hpp"
#include "app/frame/options/host_options.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::script {

inline constexpr std::string_view kModule = "skarvendel_host::app::script";
// Why an input command is refused under --script-observe.
inline constexpr std::string_view kObserveRefusal = "sends input, which --script-observe leaves to the window";

enum class Outcome : std::uint8_t {
  Completed,
  CompletedStop,  // completed; no further step runs this frame
  Postponed,
  Waiting,
  Failed,
};

// The timing constants the commands share.
inline constexpr float kClickRelease = 0.12f, kKeyRelease = 0.08f, kTargetPressDelay = 0.15f;
inline constexpr std::uint32_t kHoverFrames = 30;

struct Frame {
  ecs::World& world;
  ScriptRunner& runner;
  HostInputRecord& input;
  const SceneState* scene;
  const HostOptions& options;
  std::uint32_t ui_word = 0;  // the core's interface-state word
  bool view_2d = false;       // a render mode other than the 3D view is set
  const view_2d::View2dLayout* layout = nullptr;
  bool core_attached = false;

  void queue_release(std::uint32_t buttons, float delay);
  void queue_press(std::uint32_t buttons, float delay, float hold);
  void push_key_event(std::int32_t code, std::uint16_t modifiers, bool down);
  void tap_key(std::int32_t code);
  // The tile (and entity) as the record's hover target, held for this frame and the given number more
  // (and while the level stays).
  void set_hover_hold(std::int32_t x, std::int32_t y, std::uint32_t entity, std::uint32_t frames);
  // The pointer where the core takes the click on the hovered target: the middle of the core screen's
  // width, two fifths down its height.
  void screen_pointer_for_3d();
  // The 3D view's aim: the tile (and entity) as the hover target for the given frames, the pointer where
  // the world is, and with a button its press kTargetPressDelay later, held `hold` seconds. The hover lasts
  // until that press and through its release however fast the host draws.
  void target_in_3d(std::int32_t x, std::int32_t y, std::uint32_t entity, std::uint32_t frames, std::uint32_t button,
                    float hold);
  Outcome postpone(float delay);
  Outcome exit_with_failure();
  Outcome fail_tick_target(std::string message);
};

// The local player (the first entity flagged as the local hero), or none.
const HostEntity* local_player(const SceneState* scene);
// The reference point of the commands: the local player's tile position, else the camera anchor.
std::pair<float, float> reference_point(const SceneState* scene);
// "0x1a2b".
std::string hex_id(std::uint32_t id);

// 2D walking helpers: the tile point on the screen inside a 24-pixel margin, and the farthest such point
// toward `to` that lies on no interface panel.
std::optional<std::pair<std::int32_t, std::int32_t>> tile_to_screen(const view_2d::View2dLayout& layout, float tx,
                                                                    float ty);
std::optional<std::pair<std::int32_t, std::int32_t>> find_click_point_toward(const view_2d::View2dLayout& layout,
                                                                             std::pair<float, float> from,
                                                                             std::pair<float, float> to,
                                                                             float max_distance);

// Input commands (input_commands.cpp).
Outcome run(Frame& f, const command::Pointer& c);
Outcome run(Frame& f, const command::Click& c);
Outcome run(Frame& f, const command::Hold& c);
Outcome run(Frame& f, const command::Release& c);
Outcome run(Frame& f, const command::Ctrl& c);
Outcome run(Frame& f, const command::Key& c);
Outcome run(Frame& f, const command::Text& c);
Outcome run(Frame& f, const command::Tile& c);
Outcome run(Frame& f, const command::WalkTo& c);
Outcome run(Frame& f, const command::Pad& c);
// Entity clicks (entity_commands.cpp).
Outcome run(Frame& f, const command::EntityNearest& c);
Outcome run(Frame& f, const command::EntityId& c);
Outcome run(Frame& f, const command::EntityReachable& c);
// View, capture and report commands (view_commands.cpp).
Outcome run(Frame& f, const command::Probe& c);
Outcome run(Frame& f, const command::Mode& c);
Outcome run(Frame& f, const command::Rt& c);
Outcome run(Frame& f, const command::Budget& c);
Outcome run(Frame& f, const command::Crowd& c);
Outcome run(Frame& f, const command::Screenshot& c);
Outcome run(Frame& f, const command::Panel& c);
Outcome run(Frame& f, const command::LogPos& c);
Outcome run(Frame& f, const command::GameplayState& c);
Outcome run(Frame& f, const command::HeroModel& c);
Outcome run(Frame& f, const command::CameraSet& c);
Outcome run(Frame& f, const command::View& c);
Outcome run(Frame& f, const command::Look& c);
Outcome run(Frame& f, const command::LookName& c);
// Waits, time travel and exit (wait_commands.cpp).
Outcome run(Frame& f, const command::WaitInGame& c);
Outcome run(Frame& f, const command::WaitSync& c);
Outcome run(Frame& f, const command::WaitUi& c);
Outcome run(Frame& f, const command::WaitMenu& c);
Outcome run(Frame& f, const command::WaitBrightness& c);
Outcome run(Frame& f, const command::WaitLevel& c);
Outcome run(Frame& f, const command::WaitTick& c);
Outcome run(Frame& f, const command::Time& c);
Outcome run(Frame& f, const command::TimeStop& c);
Outcome run(Frame& f, const command::Exit& c);
// The store interaction commands (store_commands.cpp).
Outcome run(Frame& f, const command::Store& c);
// Where a tile, an entity or a store line is drawn (project_command.cpp).
Outcome run(Frame& f, const command::Project& c);
// The game state's save, load and per-tick hash (state_commands.cpp).
Outcome run(Frame& f, const command::State& c);
// One frame of a hash that runs beside the steps, if one runs.
void advance_beside_hash(Frame& f);
// The last core frame's interface layer alone, as a PNG (view_commands.cpp).
Outcome run(Frame& f, const command::UiLayer& c);

}  // namespace skarvendel_host::app::script
