#pragma once
// The time-travel debug session: captures fixture checkpoints tick by tick into a bounded timeline, lets
// the user pause, scrub to any retained tick, step back and forward, return to the newest recorded tick
// or resume live play from the scrubbed tick (discarding the recorded future), and reports its state.
// State outside the runtime joins through an optional external-state hook that is asked for a snapshot
// at each captured checkpoint and handed one back on each restore. Every operation needs an entered
// runtime.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nerith_api/fixture_checkpoints.hpp"
#include "nerith_host/timeline.hpp"

namespace nerith_debug {

struct DebugSessionConfig {
  std::optional<std::uint64_t> fixture_root;
  std::uint64_t capture_every = 1;
  std::uint64_t capacity = 2400;  // 0 counts as 1
  bool delta_events = false;
};

class ExternalStateHook {
 public:
  virtual ~ExternalStateHook() = default;
  virtual std::optional<std::vector<std::uint8_t>> capture(std::uint64_t tick) = 0;
  virtual std::expected<void, std::string> restore(std::uint64_t snapshot_tick, std::uint64_t target_tick,
                                                   const std::vector<std::uint8_t>& bytes) = 0;
};

struct RestoreSummary {
  std::uint64_t target_tick = 0;
  std::uint64_t checkpoint_tick = 0;
  std::uint64_t replayed_events = 0;
};

struct DebugStatus {
  std::optional<std::uint64_t> scrub;
  std::uint64_t shown_tick = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  std::optional<std::size_t> current_checkpoint;
  std::vector<std::uint64_t> checkpoint_ticks;
  std::size_t event_count = 0;
  std::optional<std::uint64_t> last_event_tick;
  nerith_api::RngReplayState rng;
  std::string status;
  std::optional<std::string> last_error;
  bool paused = false;
};

class DebugSession {
 public:
  explicit DebugSession(DebugSessionConfig config);

  void set_external_hook(std::unique_ptr<ExternalStateHook> hook);
  void set_paused(bool paused);
  std::expected<nerith_host::FixtureCheckpoint, std::string> capture_checkpoint();
  void capture_if_due();
  nerith_host::FixtureCheckpoint push_checkpoint(std::uint64_t tick);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> checkpoint_range() const;
  std::expected<RestoreSummary, std::string> restore_tick(std::uint64_t tick);
  std::expected<RestoreSummary, std::string> seek_to_tick(std::uint64_t tick);
  std::expected<RestoreSummary, std::string> step_back_ticks(std::uint64_t count);
  std::expected<RestoreSummary, std::string> step_forward_ticks(std::uint64_t count);
  std::expected<void, std::string> return_to_live();
  void resume_live();
  DebugStatus status_snapshot() const;

  const DebugSessionConfig& config() const { return config_; }
  const nerith_host::Timeline& timeline() const { return timeline_; }
  const std::map<std::uint64_t, std::vector<std::uint8_t>>& external_snapshots() const { return snapshots_; }
  std::optional<std::uint64_t> scrub() const { return scrub_; }
  std::optional<std::size_t> current_checkpoint() const { return current_checkpoint_; }
  const std::string& status() const { return status_; }
  const std::optional<std::string>& last_error() const { return last_error_; }
  bool paused() const { return paused_; }

 private:
  void push(std::uint64_t tick, nerith_host::FixtureCheckpoint* copy_out);
  std::expected<RestoreSummary, std::string> fail(std::string text);
  std::uint64_t base_tick() const;

  DebugSessionConfig config_;
  std::optional<std::uint64_t> scrub_;
  std::optional<std::size_t> current_checkpoint_;
  nerith_host::Timeline timeline_;
  std::string status_ = "Idle";
  std::optional<std::string> last_error_;
  std::unique_ptr<ExternalStateHook> hook_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> snapshots_;
  bool paused_ = false;
};

}  // namespace nerith_debug
