#pragma once
// The hero's status per core tick, so that the native HUD shows the viewed moment when the timeline is
// scrubbed back: the core driver records the status after every tick (`record_hero_status`) and then the
// info text of that tick into the newest sample. At most 2,400 samples (two minutes of 20 ticks a second);
// recording a tick at or below the newest drops the samples from there on (the run went back).
//   record_hero_status(history, 15, status);   // after 10..20: 10..14, then 15
//   status_sample_at(history, 7)                // newest sample with tick <= 7, else the oldest, else none
#include <cstdint>
#include <deque>
#include <string>

#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_ui {

inline constexpr std::size_t kHeroStatusSamples = 2400;

struct HeroStatusSample {
  std::uint32_t tick = 0;
  HeroStatus status{};
  std::string info_text;
  std::uint32_t info_flags = 0;
};

struct HeroStatusHistory {
  std::deque<HeroStatusSample> samples;  // oldest first, ticks strictly increasing
};

void record_hero_status(HeroStatusHistory& history, std::uint32_t tick, const HeroStatus& status);
// The newest sample whose tick is at most `tick`, else the oldest; null for an empty history.
const HeroStatusSample* status_sample_at(const HeroStatusHistory& history, std::uint32_t tick);
// The newest sample whose tick is at most `tick`; null when every sample is newer.
const HeroStatusSample* sample_not_after(const HeroStatusHistory& history, std::uint32_t tick);

}  // namespace skarvendel_host::app::v2a_ui
