#pragma once
// The script runner's state and its frame step. `ScriptRunner` holds the parsed steps, the script clock,
// the cursor of the next step, the timed releases and presses the commands queue, the hover hold and the
// 2D walking controller; `run_script_frame` advances it by one frame against the world's resources and
// writes the commands' effects into the host input record. Follow mode (`ScriptFollow`) appends the lines
// another program adds to the script file and answers them in PATH.ack.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/tools/script/grammar.hpp"
#include "engine/engine.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::script {

// Appended bytes are read at most kFollowReadStep a frame (the rest on the next frames), and a line longer
// than kFollowLineCap bytes is rejected, its text dropped up to its line feed, so that what another
// program appends never fills memory.
inline constexpr std::size_t kFollowReadStep = std::size_t{1} << 20;
inline constexpr std::size_t kFollowLineCap = std::size_t{64} << 10;

struct ScriptFollow {
  std::filesystem::path path;
  std::string pending;                                     // read text not yet ended by a line feed
  std::deque<std::pair<std::size_t, std::uint32_t>> acks;  // (step index, line number) not yet reported done
  std::uint64_t offset = 0;                                // bytes of the file consumed
  std::uint32_t line = 0;                                  // lines seen so far
  bool dropping = false;                                   // the current line was rejected as too long
};

struct HoverHold {
  std::uint32_t active = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t entity = 0;
  std::uint32_t frames_left = 0;
  float until = 0;  // runner clock before which the hold stays, whatever the frame rate
  // The level whose tile it names: on entering another level the hold and its press end.
  std::optional<std::uint8_t> level = std::nullopt;
};

// The running "state hash": the core tick it hashed last and the lines written so far; one beside the steps
// also keeps its file and count, as the runner advances it each frame whatever step is at the cursor.
struct StateHashing {
  std::uint32_t tick = 0;
  std::uint32_t written = 0;
  std::string text;
  bool beside = false;
  std::string path;
  std::uint32_t count = 0;
};

struct ScriptRunner {
  std::vector<ScriptStep> steps;
  std::optional<ScriptFollow> follow;
  // Under --script-observe the window's own input drives the game: the runner never takes the pointer, and
  // commands that would send input are refused.
  bool observe = false;
  std::size_t cursor = 0;
  float clock = 0;
  // The folder below which the script's screenshots and reports are written.
  std::filesystem::path output_root;

  std::vector<std::pair<float, std::uint32_t>> release_queue;        // (due, buttons)
  std::vector<std::tuple<float, std::uint32_t, float>> press_queue;  // (due, buttons, hold)
  std::vector<std::pair<float, std::int32_t>> key_release_queue;     // (due, SDL key code)
  bool ctrl_held = false;  // "hold ctrl" until "release ctrl": a key then goes to the game as its Ctrl chord
  // The script's pad: its held buttons and its axes, the record's pad from the script's first pad command
  // on; taps queue their release.
  bool pad_driven = false;
  std::uint32_t pad_buttons = 0;
  std::int16_t pad_axes[6] = {};
  std::vector<std::pair<float, std::uint32_t>> pad_release_queue;  // (due, button bits)
  HoverHold hover_hold;
  std::vector<float> frame_seconds;  // every frame's time while a game ran, for the state report's figures
  std::uint32_t attempts = 0;
  std::uint32_t stuck_steps = 0;
  std::optional<std::pair<float, float>> walk_last;
  std::optional<std::uint8_t> walk_level;
  std::optional<StateHashing> state_hashing;
};

// Whether the command sends input to the game (pointer, buttons, keys, text, tile and entity clicks, walking,
// store commands); the others only wait, watch, record or change the host's view.
bool sends_input(const ScriptCommand& command);

// The acknowledgement file of a followed script: PATH with ".ack" appended.
std::filesystem::path ack_path(const std::filesystem::path& script);

// Follow mode's set-up over the file as it is now (a missing file is created empty).
ScriptFollow start_following(const std::filesystem::path& path);
// One frame of follow mode: done reports, then the appended lines, answered in the acknowledgement file.
void follow_script_frame(ScriptRunner& runner);

// One frame of the runner with `dt` seconds of frame time.
void run_script_frame(ecs::World& world, float dt);

// The systems: follow, then run (exclusive, over the world's resources).
void follow_script(ecs::World& world);
void run_script(ecs::World& world);

}  // namespace skarvendel_host::app::script
