/*
 * Decides how impostor cards animate, which sprite sheets stay selected and where a card stands,
 * with no world access. The lasting state is held by the caller in a PhaseTracker and a
 * SheetSelection, which advance_phase and select_atlas_sheets update in place; the other functions
 * only compute from their arguments. A sheet selection is ranked afresh when its window ends, and
 * between those moments it can only grow, with selected_sheet_bytes telling how much of the budget
 * is taken.
 */
#include "app/crowd/v2a_impostor/runtime.hpp"

#include <algorithm>
#include <cmath>

namespace skarvendel_host::app::v2a_impostor::runtime {

namespace {

// x minus its integer part towards zero.
float frac(float x) { return x - std::trunc(x); }

bool needs_rate(std::uint32_t mode) { return mode == 1 || mode == 3; }

const SheetWant* first_with(std::span<const SheetWant> wants, const std::string& sheet) {
  for (const SheetWant& w : wants)
    if (w.sheet == sheet) return &w;
  return nullptr;
}

}  // namespace

bool same_playback(const ClipSelector& a, std::uint32_t mode_a, float rate_a, const ClipSelector& b,
                   std::uint32_t mode_b, float rate_b) {
  if (a != b || mode_a != mode_b) return false;
  // The modes are equal by now, so asking about mode_a covers both sides.
  return !needs_rate(mode_a) || rate_a == rate_b;
}

float advance_phase(PhaseTracker& s, const ClipSelector& clip, std::uint32_t mode, float rate, float progress, float dt,
                    float duration) {
  if (!same_playback(s.clip, s.mode, s.rate, clip, mode, rate)) {
    s.clip = clip;
    s.mode = mode;
    s.rate = rate;
    s.phase = 0.0f;
    // Forgetting the last progress makes the next mode 1 sample a mere starting point, so a new
    // clip does not jump by the difference to the old clip's progress.
    s.has_last_progress = 0;
  }
  s.last_input = progress;
  if (mode == 0) {
    const float d = duration > 0.001f ? duration : 0.001f;
    // A negative dt counts as 0. Phase 0.9 with dt 0.5 and duration 2 gives 1.15, stored as 0.15.
    s.phase = frac(s.phase + std::max(dt, 0.0f) / d);
  } else if (mode == 1 && !(s.has_last_progress == 1 && progress == s.last_progress)) {
    float t = s.has_last_progress == 1 ? progress - s.last_progress : 0.0f;
    // A step from 0.95 to 0.05 is -0.9 and becomes 0.1. A small step back, say -0.1, stays
    // negative and is raised to 0 below, so the phase holds while last_progress still follows.
    if (t < -0.5f) t += 1.0f;  // the core's animation wrapped
    s.phase = frac(s.phase + s.rate * std::max(t, 0.0f));
    s.has_last_progress = 1;
    s.last_progress = progress;
  }
  return s.phase;
}

std::set<std::string> rank_atlas_sheets(std::span<const SheetWant> candidates) {
  struct Group {
    std::string sheet;
    std::size_t users = 0;
    std::uint64_t bytes = 0;
  };
  std::vector<Group> groups;
  std::map<std::string, std::size_t> at;
  for (const SheetWant& c : candidates) {
    // The map stores indices rather than pointers, because the vector may reallocate while it
    // grows. The first candidate naming a sheet sets its bytes; later ones only add users.
    auto [it, fresh] = at.try_emplace(c.sheet, groups.size());
    if (fresh) groups.push_back({c.sheet, 0, c.bytes});
    ++groups[it->second].users;
  }
  std::ranges::sort(groups, [](const Group& a, const Group& b) {
    if (a.users != b.users) return a.users > b.users;
    // The tie-break by name makes the ranking independent of the candidates' order, so equally
    // used sheets do not swap places between windows.
    return a.sheet < b.sheet;
  });
  std::set<std::string> out;
  std::uint64_t used = 0;
  for (const Group& g : groups) {
    if (out.size() == kMaxSelectedSheets) break;
    // The subtraction cannot wrap, since used never passes the budget here. Skipping instead of
    // stopping lets a smaller sheet fill the gap: of 40, 30 and 20 MiB in rank order, the first
    // and third are taken.
    if (g.bytes > kAtlasBudgetBytes - used) continue;
    out.insert(g.sheet);
    used += g.bytes;
  }
  return out;
}

std::pair<bool, std::uint64_t> selected_sheet_bytes(const std::set<std::string>& selected,
                                                    const std::map<std::string, std::uint64_t>& resident,
                                                    std::span<const SheetWant> candidates,
                                                    const std::vector<SheetWant>* prefetch) {
  std::uint64_t total = 0;
  for (const std::string& sheet : selected) {
    if (auto it = resident.find(sheet); it != resident.end()) {
      total += it->second;
    } else if (const SheetWant* c = first_with(candidates, sheet)) {
      total += c->bytes;
    } else if (const SheetWant* p = prefetch ? first_with(*prefetch, sheet) : nullptr) {
      total += p->bytes;
    } else {
      return {false, total};
    }
  }
  return {true, total};
}

void select_atlas_sheets(SheetSelection& sel, std::span<const SheetWant> candidates,
                         const std::vector<SheetWant>& prefetch, const std::set<std::string>& failed,
                         const std::map<std::string, std::uint64_t>& resident, Clock::time_point now) {
  for (const SheetWant& c : candidates) sel.queued.insert(c.sheet);
  // A selection without a deadline counts as over, so the very first candidates are ranked at
  // once.
  const bool window_over = !sel.deadline || now >= *sel.deadline;
  auto covers_all = [&] {
    return !sel.selected.empty() &&
           std::ranges::all_of(candidates, [&](const SheetWant& c) { return sel.selected.contains(c.sheet); });
  };
  if (candidates.empty()) {
    // When the candidates vanish, the selection survives until the deadline, so a short absence
    // does not drop its sheets.
    if (window_over) {
      sel.selected.clear();
      sel.queued.clear();
      sel.deadline.reset();
    }
    return;
  }
  if (window_over) {
    sel.selected = rank_atlas_sheets(candidates);
    sel.queued.clear();
    sel.deadline = now + std::chrono::seconds(1);
  } else if (!covers_all()) {
    // Inside the window a wanted sheet is admitted at once, but only while the sheet count and the
    // memory budget allow: admitting every queued sheet could hold any number of large sheets for up
    // to a second.
    auto [complete, used] = selected_sheet_bytes(sel.selected, resident, candidates, &prefetch);
    std::vector<std::string> waiting;
    for (const std::string& sheet : sel.queued) {
      if (sel.selected.contains(sheet)) continue;
      // A queued sheet may come from an earlier frame and no longer be a candidate; if the
      // prefetch list lacks it too, its size is unknown and it waits.
      const SheetWant* want = first_with(candidates, sheet);
      if (!want) want = first_with(prefetch, sheet);
      if (complete && want && sel.selected.size() < kMaxSelectedSheets && want->bytes <= kAtlasBudgetBytes - used) {
        sel.selected.insert(sheet);
        used += want->bytes;
      } else {
        waiting.push_back(sheet);
      }
    }
    sel.queued = std::set<std::string>(waiting.begin(), waiting.end());
  }
  // Prefetch top-up: with every candidate covered, the other clips of their packs while room is left.
  if (sel.selected.size() >= 1 && sel.selected.size() <= 3 && covers_all()) {
    auto [complete, used] = selected_sheet_bytes(sel.selected, resident, candidates, &prefetch);
    // With one selected size unknown the free room is unknown as well, so nothing is added.
    if (!complete) return;
    for (const SheetWant& p : prefetch) {
      if (sel.selected.size() >= kMaxSelectedSheets) break;
      if (failed.contains(p.sheet) || sel.selected.contains(p.sheet)) continue;
      if (p.bytes <= kAtlasBudgetBytes - used) {
        sel.selected.insert(p.sheet);
        // Queued as well as selected; a later pass inside the window drops it from the queue
        // again.
        sel.queued.insert(p.sheet);
        used += p.bytes;
      }
    }
  }
}

engine::StandardMaterial hidden_billboard_material() {
  engine::StandardMaterial m;
  m.base_color = engine::Color::linear_rgba(0, 0, 0, 0);
  m.alpha_mode = engine::AlphaMode::blend();
  m.unlit = true;
  m.double_sided = true;
  m.cull_mode.reset();
  return m;
}

bool impostor_image_stale(const engine::LoadState& state, const engine::Image* image, std::uint64_t decoded_bytes) {
  // Failure has to be tested before the null image, which by itself only means that loading goes
  // on.
  if (state.is_failed()) return true;
  if (!image) return false;  // still loading
  if (image->format != engine::TextureFormat::Rgba8Unorm && image->format != engine::TextureFormat::Rgba8UnormSrgb)
    return true;
  if (image->size.depth_or_array_layers != 1) return true;
  // The product is widened to 64 bits first: 32768 x 32768 x 4 is 2^32 and would wrap to 0 in 32
  // bits.
  return std::uint64_t{image->width()} * image->height() * 4 != decoded_bytes;
}

float monster_progress(std::uint16_t frame, std::uint16_t frame_count, float fraction, bool classic_motion) {
  if (frame_count == 0) return 0.0f;
  // NaN is replaced before the clamp, which would let it through.
  const float f = classic_motion ? 0.0f : std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
  // Frame 3 of 8 with fraction 0.5 gives 0.4375; a frame beyond the count ends at 1.
  return std::clamp((static_cast<float>(frame) + f) / static_cast<float>(frame_count), 0.0f, 1.0f);
}

CardPlacement card_placement(float width, float height, float horizontal_offset, float vertical_offset, float yaw) {
  // The sideways offset is turned by the same yaw as the card, otherwise the pivot would drift as
  // the camera turns. At a yaw of 90 degrees, an offset of 1 along x becomes -1 along z.
  return {{horizontal_offset * std::cos(yaw), vertical_offset, -horizontal_offset * std::sin(yaw)},
          engine::Quat::from_rotation_y(yaw),
          {width, height, 1.0f}};
}

}  // namespace skarvendel_host::app::v2a_impostor::runtime
