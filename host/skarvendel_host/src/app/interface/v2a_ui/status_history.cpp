/*
 * Trims the samples at both ends while recording, so the deque stays sorted by tick and a lookup
 * is a plain walk back from the newest.
 */
#include "app/interface/v2a_ui/status_history.hpp"

namespace skarvendel_host::app::v2a_ui {

void record_hero_status(HeroStatusHistory& history, std::uint32_t tick, const HeroStatus& status) {
  auto& s = history.samples;
  while (!s.empty() && s.back().tick >= tick) s.pop_back();
  s.push_back({tick, status, {}, 0});
  while (s.size() > kHeroStatusSamples) s.pop_front();
}

// The pointer goes into the deque, so it is valid only until a later recording drops that sample.
const HeroStatusSample* sample_not_after(const HeroStatusHistory& history, std::uint32_t tick) {
  for (auto it = history.samples.rbegin(); it != history.samples.rend(); ++it)
    if (it->tick <= tick) return &*it;
  return nullptr;
}

const HeroStatusSample* status_sample_at(const HeroStatusHistory& history, std::uint32_t tick) {
  if (const HeroStatusSample* s = sample_not_after(history, tick)) return s;
  return history.samples.empty() ? nullptr : &history.samples.front();
}

}  // namespace skarvendel_host::app::v2a_ui
