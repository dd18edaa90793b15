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

#include "app/probe/probe.hpp"
#include "engine/input/input.hpp"

namespace skarvendel_host::app::script {

// Button codes (the host input record's mask bits); "hover" is the empty mask.
inline constexpr std::uint32_t kButtonHover = 0, kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4;
// `EntityReachable`'s type for "type door": the nearest reachable closed door.
inline constexpr std::uint32_t kDoorType = 0xFFFFFFFFu;

namespace command {
struct Pointer {
  std::int32_t x = 0, y = 0;
};
struct Probe {
  probe::ProbeCommand command;
};
struct Click {
  std::uint32_t button = kButtonLeft;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
};
struct Hold {
  std::uint32_t button = kButtonLeft;
};
struct Release {
  std::uint32_t button = kButtonLeft;
};
struct Ctrl {
  bool down = false;
};
struct Key {
  engine::KeyCode key = engine::KeyCode::Unidentified;
};
struct Text {
  std::string text;
};
struct Tile {
  std::int32_t x = 0, y = 0;
  std::uint32_t button = kButtonLeft;
};
struct EntityNearest {
  std::uint8_t kind = 0;
  std::optional<std::uint32_t> type;
  std::uint32_t button = kButtonLeft;
};
struct EntityId {
  std::uint32_t id = 0;
  std::uint32_t button = kButtonLeft;
};
struct EntityReachable {
  std::uint32_t type = 0;
  std::uint32_t button = kButtonLeft;
};
struct Mode {
  std::uint8_t mode = 0;
};
struct Rt {
  bool on = false;
  std::optional<std::uint8_t> quality;
};
struct Screenshot {
  std::string path;
};
struct WalkTo {
  std::int32_t x = 0, y = 0;
  float seconds = 0;
};
struct Panel {};
struct Time {
  std::uint8_t operation = 0;  // 0 pause, 1 step, 2 seek, 3 live, 4 resume
  std::int32_t steps = 0;
  float position = 0;
};
struct TimeStop {
  std::uint32_t tick = 0;
};
struct LogPos {};
struct GameplayState {
  std::string path;
};
struct HeroModel {
  std::string choice;
};
struct CameraSet {
  float distance = 0;
  std::optional<float> yaw;
};
struct View {
  float yaw = 0, pitch = 0;  // degrees
};
struct Look {
  bool on = false;
  float x = 0, y = 0;  // the tile centre
};
struct LookName {
  std::string text;
};
struct WaitInGame {};
struct WaitSync {};
struct WaitUi {
  std::uint32_t mask = 0;
  bool set = true;
};
struct WaitMenu {};
struct WaitBrightness {};
struct WaitLevel {
  std::int32_t level = 0;
};
struct WaitTick {
  std::uint32_t tick = 0;
};
struct Exit {};
}  // namespace command

// One variant per command form, in tag order: variants 26 to 32 are the wait steps.
using ScriptCommand =
    std::variant<command::Pointer, command::Probe, command::Click, command::Hold, command::Release, command::Ctrl,
                 command::Key, command::Text, command::Tile, command::EntityNearest, command::EntityId,
                 command::EntityReachable, command::Mode, command::Rt, command::Screenshot, command::WalkTo,
                 command::Panel, command::Time, command::TimeStop, command::LogPos, command::GameplayState,
                 command::HeroModel, command::CameraSet, command::View, command::Look, command::LookName,
                 command::WaitInGame, command::WaitSync, command::WaitUi, command::WaitMenu, command::WaitBrightness,
                 command::WaitLevel, command::WaitTick, command::Exit>;
inline constexpr std::size_t kFirstWait = 26, kLastWait = 32;
inline bool is_wait(const ScriptCommand& c) { return c.index() >= kFirstWait && c.index() <= kLastWait; }

struct ScriptStep {
  float time = 0;  // seconds
  ScriptCommand command;
};

// One command: its word, the words after it and the trimmed line; the message without its line prefix.
std::expected<ScriptCommand, std::string> parse_command(std::string_view word, std::span<const std::string> arguments,
                                                        std::string_view line);
// A whole file's text (or one line of follow mode): the steps in file order, or "script line {}: {}".
std::expected<std::vector<ScriptStep>, std::string> parse_script(std::string_view text);

// The name tables.
std::optional<engine::KeyCode> key_from_name(std::string_view name);
std::optional<std::uint32_t> ui_flag_from_name(std::string_view name);

// Unicode White_Space trimming and splitting, as the line pipeline reads lines.
std::string_view trim_space(std::string_view text);
std::vector<std::string> split_space(std::string_view text);

}  // namespace skarvendel_host::app::script
