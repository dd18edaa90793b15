#pragma once
// The input script's language: every command word with its arguments, defaults and messages, and the
// name tables the arguments are looked up in. A script line is "TIME COMMAND ARGUMENTS..."; blank lines
// and "#" comments yield no step.
//   auto steps = parse_script(text);   // the steps in file order, or "script line N: MESSAGE"
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/tools/probe/probe.hpp"
#include "engine/input/input.hpp"

namespace skarvendel_host::app::script {

// Button codes (the host input record's mask bits); "hover" is the empty mask.
inline constexpr std::uint32_t kButtonHover = 0, kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4;
// `EntityReachable`'s type for "type door": the nearest reachable closed door.
inline constexpr std::uint32_t kDoorType = 0xFFFFFFFFu;

namespace command {
struct Pointer {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct Probe {
  probe::ProbeCommand command;
  friend bool operator==(const Probe&, const Probe&) = default;
};
struct Click {
  std::uint32_t button = kButtonLeft;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
  friend bool operator==(const Click&, const Click&) = default;
};
struct Hold {
  std::uint32_t button = kButtonLeft;
  friend bool operator==(const Hold&, const Hold&) = default;
};
struct Release {
  std::uint32_t button = kButtonLeft;
  friend bool operator==(const Release&, const Release&) = default;
};
struct Ctrl {
  bool down = false;
  friend bool operator==(const Ctrl&, const Ctrl&) = default;
};
struct Key {
  engine::KeyCode key = engine::KeyCode::Unidentified;
  friend bool operator==(const Key&, const Key&) = default;
};
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Tile {
  std::int32_t x = 0, y = 0;
  std::uint32_t button = kButtonLeft;
  friend bool operator==(const Tile&, const Tile&) = default;
};
struct EntityNearest {
  std::uint8_t kind = 0;
  std::optional<std::uint32_t> type;
  std::uint32_t button = kButtonLeft;
  friend bool operator==(const EntityNearest&, const EntityNearest&) = default;
};
struct EntityId {
  std::uint32_t id = 0;
  std::uint32_t button = kButtonLeft;
  friend bool operator==(const EntityId&, const EntityId&) = default;
};
struct EntityReachable {
  std::uint32_t type = 0;
  std::uint32_t button = kButtonLeft;
  friend bool operator==(const EntityReachable&, const EntityReachable&) = default;
};
struct Mode {
  std::uint8_t mode = 0;
  friend bool operator==(const Mode&, const Mode&) = default;
};
struct Rt {
  bool on = false;
  std::optional<std::uint8_t> quality;
  friend bool operator==(const Rt&, const Rt&) = default;
};
struct Screenshot {
  std::string path;
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};
// "uilayer PATH": the classic interface layer of the last core frame as a PNG (RGBA, transparent where the
// world shows through).
struct UiLayer {
  std::string path;
  friend bool operator==(const UiLayer&, const UiLayer&) = default;
};
struct WalkTo {
  std::int32_t x = 0, y = 0;
  float seconds = 0;
  friend bool operator==(const WalkTo&, const WalkTo&) = default;
};
struct Panel {
  friend bool operator==(const Panel&, const Panel&) = default;
};
struct Time {
  std::uint8_t operation = 0;  // 0 pause, 1 step, 2 seek, 3 live, 4 resume
  std::int32_t steps = 0;
  float position = 0;
  friend bool operator==(const Time&, const Time&) = default;
};
struct TimeStop {
  std::uint32_t tick = 0;
  friend bool operator==(const TimeStop&, const TimeStop&) = default;
};
struct LogPos {
  friend bool operator==(const LogPos&, const LogPos&) = default;
};
struct GameplayState {
  std::string path;
  friend bool operator==(const GameplayState&, const GameplayState&) = default;
};
struct HeroModel {
  std::string choice;
  friend bool operator==(const HeroModel&, const HeroModel&) = default;
};
struct CameraSet {
  float distance = 0;
  std::optional<float> yaw;
  friend bool operator==(const CameraSet&, const CameraSet&) = default;
};
struct View {
  float yaw = 0, pitch = 0;  // degrees
  friend bool operator==(const View&, const View&) = default;
};
struct Look {
  bool on = false;
  float x = 0, y = 0;  // the tile centre
  friend bool operator==(const Look&, const Look&) = default;
};
struct LookName {
  std::string text;
  friend bool operator==(const LookName&, const LookName&) = default;
};
struct WaitInGame {
  friend bool operator==(const WaitInGame&, const WaitInGame&) = default;
};
struct WaitSync {
  friend bool operator==(const WaitSync&, const WaitSync&) = default;
};
struct WaitUi {
  std::uint32_t mask = 0;
  bool set = true;
  friend bool operator==(const WaitUi&, const WaitUi&) = default;
};
struct WaitMenu {
  friend bool operator==(const WaitMenu&, const WaitMenu&) = default;
};
struct WaitBrightness {
  friend bool operator==(const WaitBrightness&, const WaitBrightness&) = default;
};
struct WaitLevel {
  std::int32_t level = 0;
  friend bool operator==(const WaitLevel&, const WaitLevel&) = default;
};
struct WaitTick {
  std::uint32_t tick = 0;
  friend bool operator==(const WaitTick&, const WaitTick&) = default;
};
struct Exit {
  friend bool operator==(const Exit&, const Exit&) = default;
};
// One of the host's store interaction commands (the core's `ApplyInteractionCommand` types 10..15): select
// line `index`, page up, page down, back, step (index 0 next line, 1 previous line), leave.
struct Store {
  std::uint32_t type = 0;
  std::int32_t index = 0;
  friend bool operator==(const Store&, const Store&) = default;
};
// Where something is drawn, in window pixels through the current camera or the classic screen's layout,
// written as JSON to `path`: the centre of tile x,y, the entity `id` (the middle of what a click on it
// hits), or the point that chooses store line `line`.
struct Project {
  enum class Target : std::uint8_t { Tile, Entity, StoreLine, Slot };
  Target target = Target::Tile;
  std::int32_t x = 0, y = 0;  // the tile, or the store line or inventory slot in x
  std::uint32_t id = 0;
  std::string path;
  friend bool operator==(const Project&, const Project&) = default;
};
// The game state through the core's checkpoint entries: save the state to `path`, load the state saved
// there, or hash the state after each of the next `count` core ticks into `path`, one hexadecimal line per
// tick (a wait that lasts until the last one is written; `beside`: the step completes at once and the
// hashing goes on beside the steps after it, with "none" for a tick that takes no state).
struct State {
  enum class Operation : std::uint8_t { Save, Load, Hash };
  Operation operation = Operation::Save;
  std::string path;
  std::uint32_t count = 0;
  bool beside = false;
  friend bool operator==(const State&, const State&) = default;
};
// The pad as a real one fills the host input record: "pad hold|release|tap BUTTON" for a button (its bit
// 0..14 in the record, SDL's controller button order), "pad stick left|right X Y" (-1..1, down positive) and
// "pad trigger left|right V" (0..1) for the axes. The script's pad state stays in every frame's record until
// it is released or set back to 0.
struct Pad {
  enum class Action : std::uint8_t { Hold, Release, Tap, Axes };
  Action action = Action::Tap;
  std::uint8_t index = 0;  // the button, or the first axis (0 left stick, 2 right stick, 4 and 5 the triggers)
  float x = 0, y = 0;
  friend bool operator==(const Pad&, const Pad&) = default;
};
// "budget on|off": whether the crowd's model budget may apply (on by default).
struct Budget {
  bool on = true;
  friend bool operator==(const Budget&, const Budget&) = default;
};
// "crowd on|off": whether the GPU crowd may take monsters over (on by default; only with the crowd's plugin).
struct Crowd {
  bool on = true;
  friend bool operator==(const Crowd&, const Crowd&) = default;
};
}  // namespace command

// One variant per command form, in tag order: variants 26 to 32 are the wait steps; later forms come after
// "exit" so that the tags of the earlier ones stay.
using ScriptCommand =
    std::variant<command::Pointer, command::Probe, command::Click, command::Hold, command::Release, command::Ctrl,
                 command::Key, command::Text, command::Tile, command::EntityNearest, command::EntityId,
                 command::EntityReachable, command::Mode, command::Rt, command::Screenshot, command::WalkTo,
                 command::Panel, command::Time, command::TimeStop, command::LogPos, command::GameplayState,
                 command::HeroModel, command::CameraSet, command::View, command::Look, command::LookName,
                 command::WaitInGame, command::WaitSync, command::WaitUi, command::WaitMenu, command::WaitBrightness,
                 command::WaitLevel, command::WaitTick, command::Exit, command::Store, command::Project, command::State,
                 command::UiLayer, command::Pad, command::Budget, command::Crowd>;
inline constexpr std::size_t kFirstWait = 26, kLastWait = 32;
inline bool is_wait(const ScriptCommand& c) { return c.index() >= kFirstWait && c.index() <= kLastWait; }

struct ScriptStep {
  float time = 0;  // seconds
  ScriptCommand command;
  friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

// One command: its word, the words after it and the trimmed line; the message without its line prefix.
std::expected<ScriptCommand, std::string> parse_command(std::string_view word, std::span<const std::string> arguments,
                                                        std::string_view line);
// A whole file's text (or one line of follow mode): the steps in file order, or "script line {}: {}".
std::expected<std::vector<ScriptStep>, std::string> parse_script(std::string_view text);

// The name tables.
std::optional<engine::KeyCode> key_from_name(std::string_view name);
// The bit of an interface status flag ("inventory" 0x200), the whole name compared case-sensitively;
// `waitui` takes off its leading "-" first.
std::optional<std::uint32_t> ui_status_flag_from_name(std::string_view name);
std::optional<std::uint8_t> pad_button_from_name(std::string_view name);

// Unicode White_Space trimming and splitting, as the line pipeline reads lines.
std::string_view trim_space(std::string_view text);
std::vector<std::string> split_space(std::string_view text);

}  // namespace skarvendel_host::app::script
