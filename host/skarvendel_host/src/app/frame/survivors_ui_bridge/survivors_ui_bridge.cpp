/*
 * Fetches the core's Survivors record and decodes it into a snapshot that owns its texts. The
 * newer record size is asked for first, then the version-5 size, and the version belonging to the
 * accepted size goes along, so the decoder takes only a record of the layout that was requested.
 */
#include "app/frame/survivors_ui_bridge/survivors_ui_bridge.hpp"

#include "app/frame/core/record_text.hpp"

namespace skarvendel_host::survivors_ui_bridge {

namespace {

// A negative value wraps instead of being clamped: -1 becomes 4294967295.
std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

std::optional<SurvivorsUiSnapshot> decode_survivors_record(const SurvivorsUiState& record,
                                                           std::uint32_t expected_version) {
  // The count bounds the loop over `record.gifts` below, so it has to be checked before any slot
  // is read.
  if (record.version != expected_version || record.giftCount > kMaxFilledSlots) return std::nullopt;
  SurvivorsUiSnapshot s;
  s.offers.reserve(3);
  // Absent offers are copied as well, with `enabled` false, so that a card's index stays its
  // position in the record.
  for (const SurvivorsOffer& o : record.offers)
    s.offers.push_back({core::field_text(o.name), core::field_text(o.description), core::field_text(o.note),
                        u32(o.rankWhenTaken), u32(o.maxRank), o.giftClass, o.readyToEvolve != 0, o.present != 0});
  for (std::uint32_t i = 0; i < record.giftCount; ++i) {
    const SurvivorsGift& g = record.gifts[i];
    if (g.passive > 1) continue;  // neither a weapon nor a passive gift
    (g.passive == 0 ? s.weapons : s.passives)
        .push_back({core::field_text(g.name), u32(g.rank), u32(g.maxRank), g.evolved != 0});
  }
  s.in_run = (record.flags & SurvivorsUiFlagRun) != 0;
  s.active = (record.flags & SurvivorsUiFlagDraft) != 0;
  s.finished = (record.flags & SurvivorsUiFlagWon) != 0;
  s.busy = (record.flags & SurvivorsUiFlagChoicePending) != 0;
  s.rolling_world = (record.flags & SurvivorsUiFlagSectorMap) != 0;
  s.revision = record.offerToken;
  s.level = u32(record.hunterLevel);
  s.rerolls = u32(record.rerolls);
  s.skips = u32(record.skips);
  s.banishes = u32(record.banishes);
  s.act = u32(record.act);
  s.difficulty = u32(record.difficulty);
  s.act_seconds = u32(record.actSeconds);
  s.total_seconds = u32(record.runSeconds);
  s.kills = u32(record.kills);
  s.boss_pending = record.bossPhase != 0;
  s.stat_points = u32(record.statPoints);
  s.gear_sync = u32(record.coopSyncState);
  s.world_origin = {record.sectorMapX, record.sectorMapY};
  s.world_seed = u32(record.sectorSeed);
  return s;
}

std::optional<SurvivorsUiSnapshot> copy_core_snapshot_for_survivors(const core::CoreHandle&) {
  SurvivorsUiState record{};
  std::uint32_t version = SurvivorsUiStateVersion;
  if (!HostGetSurvivorsUiState(&record, SurvivorsUiStateSize)) {
    // A core of the older layout: its record ends before the sector seed, which stays zero.
    record = SurvivorsUiState{};
    // The record was cleared again above, so nothing the refused call may have written can pass
    // for a sector seed. If this size is refused too, there is no snapshot.
    if (!HostGetSurvivorsUiState(&record, SurvivorsUiStateV5Size)) return std::nullopt;
    version = 5;
  }
  return decode_survivors_record(record, version);
}

}  // namespace skarvendel_host::survivors_ui_bridge
