/*
 * Asks the core for its survivors UI record as raw bytes and decodes them at fixed offsets into a
 * SurvivorsSnapshot of cards, slots, run flags and counters. The copy step tries the current
 * layout first and the shorter one second, then passes the decoder the version that matches the
 * call that succeeded. Decoding gives nothing when the record is too short, has another version or
 * claims too many filled slots.
 */
#include "survivors_ui_bridge/survivors_ui_bridge.hpp"

#include <array>

#include "core/pending_core_records.hpp"

namespace skarvendel_host::survivors_ui_bridge {

namespace {

using core::field_text;
using core::read_le;

// The three cards end at 32 + 3 * 504 = 1544, where the slots begin. Sixteen slots of 112 bytes
// end at 3336, the offset of the act field, so a change to one size moves everything behind it.
constexpr std::size_t kCardsAt = 32, kCardSize = 504, kSlotsAt = 1544, kSlotSize = 112;

std::uint32_t u32(core::RecordBytes r, std::size_t offset) { return read_le<std::uint32_t>(r, offset); }

}  // namespace

std::optional<SurvivorsSnapshot> decode_survivors_record(core::RecordBytes record, std::uint32_t expected_version) {
  if (record.size() < SurvivorsUiStateSize) return std::nullopt;
  if (u32(record, 0) != expected_version) return std::nullopt;
  const std::uint32_t filled = u32(record, 28);
  // This count comes from the record and drives the slot loop below, so it is bounded before any
  // slot is read.
  if (filled > kMaxFilledSlots) return std::nullopt;

  SurvivorsSnapshot s;
  s.cards.reserve(3);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = kCardsAt + i * kCardSize;
    SurvivorsCard c;
    c.rank = u32(record, at);
    c.max_rank = u32(record, at + 4);
    c.kind = u32(record, at + 8);
    c.enabled = u32(record, at + 12) != 0;
    c.evolved = u32(record, at + 16) != 0;
    c.name = field_text(record, at + 24, 96);
    c.description = field_text(record, at + 120, 256);
    c.requirements = field_text(record, at + 376, 128);
    s.cards.push_back(std::move(c));
  }
  for (std::size_t i = 0; i < filled; ++i) {
    const std::size_t at = kSlotsAt + i * kSlotSize;
    const std::uint32_t kind = u32(record, at + 12);
    // Kind 0 goes to the arsenal and 1 to the passives; a slot of another kind is dropped, so the
    // two lists together can hold fewer entries than the filled count.
    if (kind > 1) continue;
    SurvivorsSlot slot{field_text(record, at + 16, 96), u32(record, at), u32(record, at + 4), u32(record, at + 8) != 0};
    (kind == 0 ? s.arsenal : s.passives).push_back(std::move(slot));
  }
  const std::uint32_t flags = u32(record, 4);
  s.in_run = (flags & 1u) != 0;
  s.draft_pending = (flags & 2u) != 0;
  s.run_won = (flags & 4u) != 0;
  s.busy = (flags & 8u) != 0;
  s.rolling_map = (flags & 16u) != 0;
  s.revision = u32(record, 8);
  s.level = u32(record, 12);
  s.rerolls = u32(record, 16);
  s.skips = u32(record, 20);
  s.banishes = u32(record, 24);
  s.act = u32(record, 3336);
  s.difficulty = u32(record, 3340);
  s.act_seconds = u32(record, 3344);
  s.total_seconds = u32(record, 3348);
  s.kills = u32(record, 3352);
  s.boss = u32(record, 3356) != 0;
  s.stat_points = u32(record, 3360);
  s.gear_status = u32(record, 3364);
  s.rolling_origin = {read_le<std::int64_t>(record, 3368), read_le<std::int64_t>(record, 3376)};
  s.sector_seed = u32(record, 3384);
  return s;
}

std::optional<SurvivorsSnapshot> copy_core_snapshot_for_survivors(const core::CoreHandle&) {
  std::array<std::uint8_t, SurvivorsUiStateSize> buffer{};
  std::uint32_t version = 6;
  if (!HostGetSurvivorsUiState(buffer.data(), SurvivorsUiStateSize)) {
    // A core of the older layout: its record ends before the sector seed, which stays zero.
    buffer.fill(0);
    // The buffer keeps its full size although less is requested, so the decoder's size check still
    // passes for the older layout.
    if (!HostGetSurvivorsUiState(buffer.data(), SurvivorsUiStateSizeVersion5)) return std::nullopt;
    version = 5;
  }
  return decode_survivors_record(buffer, version);
}

}  // namespace skarvendel_host::survivors_ui_bridge
