#pragma once
// Clocks. Time is the game clock (paused or scaled never; a long real frame counts at most max_delta);
// inside FixedUpdate it reads the fixed clock. RealTime follows the wall clock. FixedTime steps by its
// timestep, as often per frame as the game clock allows. TimeUpdateStrategy::manual(d) advances every
// clock by d per frame instead of the wall clock. FrameCount counts finished frames (wrapping).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/app/app.hpp"

namespace engine::inline time {

using Duration = std::chrono::nanoseconds;

class Time {
 public:
  float delta_secs() const { return std::chrono::duration<float>(delta_).count(); }
  double delta_secs_f64() const { return std::chrono::duration<double>(delta_).count(); }
  float elapsed_secs() const { return std::chrono::duration<float>(elapsed_).count(); }
  double elapsed_secs_f64() const { return std::chrono::duration<double>(elapsed_).count(); }
  Duration delta() const { return delta_; }
  Duration elapsed() const { return elapsed_; }
  Duration max_delta() const { return max_delta_; }
  void set_max_delta(Duration d) { max_delta_ = d; }
  void advance_by(Duration d) {
    delta_ = d;
    elapsed_ += d;
  }
  void advance_to(Duration elapsed) { advance_by(elapsed - elapsed_); }
  friend bool operator==(const Time&, const Time&) = default;

 private:
  Duration delta_{0}, elapsed_{0};
  Duration max_delta_ = std::chrono::milliseconds(250);
};

class RealTime {
 public:
  float delta_secs() const { return clock_.delta_secs(); }
  double elapsed_secs_f64() const { return clock_.elapsed_secs_f64(); }
  Duration delta() const { return clock_.delta(); }
  Duration elapsed() const { return clock_.elapsed(); }
  void advance_by(Duration d) { clock_.advance_by(d); }
  // Wall clock: the first update counts zero.
  void update_with_instant(std::chrono::steady_clock::time_point now) {
    if (last_)
      clock_.advance_by(std::chrono::duration_cast<Duration>(now - *last_));
    else
      clock_.advance_by(Duration{0});
    last_ = now;
  }
  std::optional<std::chrono::steady_clock::time_point> last_update() const { return last_; }

 private:
  Time clock_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

class FixedTime {
 public:
  static constexpr Duration kDefaultTimestep = std::chrono::microseconds(15625);  // 64 Hz
  Duration timestep() const { return timestep_; }
  void set_timestep(Duration d) { timestep_ = d.count() > 0 ? d : kDefaultTimestep; }
  void set_timestep_hz(double hz) {
    set_timestep(hz > 0 ? std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / hz))
                        : kDefaultTimestep);
  }
  Duration overstep() const { return overstep_; }
  float overstep_fraction() const {
    return static_cast<float>(static_cast<double>(overstep_.count()) / static_cast<double>(timestep_.count()));
  }
  float delta_secs() const { return clock_.delta_secs(); }
  double elapsed_secs_f64() const { return clock_.elapsed_secs_f64(); }
  const Time& clock() const { return clock_; }
  void accumulate(Duration d) { overstep_ += d; }
  bool expend() {
    if (overstep_ < timestep_) return false;
    overstep_ -= timestep_;
    clock_.advance_by(timestep_);
    return true;
  }

 private:
  Duration timestep_ = kDefaultTimestep;
  Duration overstep_{0};
  Time clock_;
};

struct TimeUpdateStrategy {
  enum class Kind { Automatic, ManualDuration };
  Kind kind = Kind::Automatic;
  Duration step{0};
  static TimeUpdateStrategy automatic() { return {}; }
  static TimeUpdateStrategy manual(Duration d) { return {Kind::ManualDuration, d}; }
};

struct FrameCount {
  std::uint32_t value = 0;
};

// Time, RealTime, FixedTime and TimeUpdateStrategy; the clocks advance in First; the fixed loop runs
// FixedUpdate from RunFixedMainLoop.
struct TimePlugin : NamedPlugin<TimePlugin> {
  static constexpr std::string_view kName = "engine::time::TimePlugin";
  void build(App& app) override;
};

struct FrameCountPlugin : NamedPlugin<FrameCountPlugin> {
  static constexpr std::string_view kName = "engine::time::FrameCountPlugin";
  void build(App& app) override;
};

// Sets TimeUpdateStrategy::manual(step) after the time plugin has been built (for tests and tools).
struct ManualTimePlugin : NamedPlugin<ManualTimePlugin> {
  static constexpr std::string_view kName = "engine::time::ManualTimePlugin";
  Duration step{std::chrono::milliseconds(16)};
  void build(App& app) override { app.insert_resource(TimeUpdateStrategy::manual(step)); }
};

// Set of the clock update in First.
struct TimeSystems {};

}  // namespace engine::inline time
