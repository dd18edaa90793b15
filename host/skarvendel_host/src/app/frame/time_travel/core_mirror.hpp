#pragma once
// The core state mirror as the host runs it: after every core tick the driver hands it the tick's frame
// record (`mirror_core_tick`), which it copies into the mirror's runtime. In a scripted run it also keeps,
// per tick, a checkpoint of the core's whole state (`HostSaveState`) in the runtime's time-travel session,
// the records of the mirror beside it, the input the core was handed and the tick's digest; the session's
// capacity bounds all of them. Going back restores a checkpoint through the session (`HostLoadState`);
// the ticks after it are then played again with the input of the first pass and their digests compared.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/time_travel/time_travel.hpp"
#include "app/frame/core/frame_views.hpp"
#include "app/frame/mirror/mirror.hpp"
#include "nerith_debug/debug_session.hpp"

namespace ecs {
class World;
}

namespace skarvendel_host::app::time_travel {

using TickDigest = std::array<std::uint8_t, 32>;

// The input of one engine frame as the core was handed it.
struct HandedInput {
  HostInputRecord record{};
  LookInput look{};
};

// Non-send resource: the runtime lives on the thread that drives the core.
struct CoreMirror {
  mirror::MirrorState mirror;
  std::unique_ptr<nerith_debug::DebugSession> session;  // present when checkpoints are kept
  nerith_host::RuntimeEntity checkpoint_root;           // the session's fixture root (holds nothing)
  std::uint64_t capacity = 0;
  std::map<std::uint32_t, mirror::MirrorSnapshot> records;   // per checkpoint tick
  std::map<std::uint32_t, TickDigest> digests;               // per tick, the newest pass
  std::map<std::uint32_t, TickDigest> state_digests;         // per tick, the core state's part of it
  std::map<std::uint32_t, std::vector<HandedInput>> inputs;  // per core tick before the hand-over
  std::optional<std::uint32_t> replay_until;                 // after going back: the first pass's newest tick
  std::map<std::uint32_t, TickDigest> first_pass;            // digests of the ticks being played again
  std::map<std::uint32_t, TickDigest> first_pass_states;     // their core states' digests
  std::uint32_t replayed_equal = 0, replayed_different = 0;
  // The core's frame count goes on through a restore: the core's tick less this is the timeline's tick.
  std::uint32_t tick_offset = 0;
  bool failure_logged = false;
};

// Creates the mirror; with `checkpoints` also the time-travel session of `capacity` ticks over the core.
std::optional<CoreMirror> make_core_mirror(bool checkpoints, std::uint64_t capacity);
std::string digest_text(const TickDigest& digest);

// The mirror step after a core tick (and, with checkpoints, the tick's checkpoint and digest).
void mirror_core_tick(ecs::World& world, const core::HostFrameView& view, const HostTickResult& result);
// Before the hand-over at core tick `tick`: while ticks are played again after going back, the input of
// the first pass replaces this frame's; otherwise this frame's input is kept for a later replay.
void replay_or_keep_input(ecs::World& world, std::uint32_t tick, HostInputRecord& record, LookInput& look);
// The timeline's tick of a core tick: the core counts its frames on through a restore, the host's ticks go
// on from the restored one.
std::uint32_t timeline_tick(const ecs::World& world, std::uint32_t core_tick);
// The retained checkpoints of the world's mirror for `apply_time_command`; none without a session.
std::unique_ptr<CoreCheckpoints> core_checkpoints(ecs::World& world);

}  // namespace skarvendel_host::app::time_travel
