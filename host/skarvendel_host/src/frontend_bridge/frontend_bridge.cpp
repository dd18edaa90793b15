/*
 * Copies the core's frontend state into a fixed-size record and decodes it into a snapshot that
 * owns its texts. A failed copy or a rejected record gives none.
 */
#include "frontend_bridge/frontend_bridge.hpp"

#include "core/record_text.hpp"

namespace skarvendel_host::frontend_bridge {

std::optional<FrontendSnapshot> decode_frontend_record(const FrontendState& record) {
  // Must come before any field is used: the entry count bounds the loop over `record.entries`
  // below.
  if (record.version != FrontendStateVersion || record.screenKind >= 8 || record.entryCount > kMaxFrontendEntries)
    return std::nullopt;
  FrontendSnapshot s;
  s.hero_name = core::field_text(record.heroName);
  s.heading = core::field_text(record.title);
  s.body = core::field_text(record.body);
  s.entries.reserve(record.entryCount);
  for (std::uint32_t i = 0; i < record.entryCount; ++i) {
    const FrontendListEntry& e = record.entries[i];
    s.entries.push_back({core::field_text(e.text), static_cast<std::uint32_t>(e.value), e.enabled != 0});
  }
  s.screen = record.screenKind;
  s.revision = record.serial;
  s.selected = static_cast<std::uint32_t>(record.selected);
  s.hero_class = static_cast<std::uint32_t>(record.heroClass);
  // Carries the level number itself, not 0 or 1: level 12 gives 12.
  s.has_hero = static_cast<std::uint32_t>(record.heroLevel);
  return s;
}

std::optional<FrontendSnapshot> read_core_frontend() {
  FrontendState record{};
  if (!CopyFrontendState(&record, sizeof record)) return std::nullopt;
  return decode_frontend_record(record);
}

}  // namespace skarvendel_host::frontend_bridge
