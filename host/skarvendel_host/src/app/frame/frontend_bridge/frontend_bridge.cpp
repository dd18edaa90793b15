/*
 * Takes a fixed-layout record from the core by copy, validates it, and builds a snapshot that owns
 * its strings and no longer depends on the record.
 */
#include "app/frame/frontend_bridge/frontend_bridge.hpp"

#include "app/frame/core/record_text.hpp"

namespace skarvendel_host::frontend_bridge {

std::optional<FrontendSnapshot> decode_frontend_record(const FrontendState& record) {
  // These checks come before any field is used: entryCount bounds the loop that indexes
  // record.entries below, and a stage above 7 never reaches the snapshot.
  if (record.version != FrontendStateVersion || record.screenKind >= 8 || record.entryCount > kMaxFrontendEntries)
    return std::nullopt;
  FrontendSnapshot s;
  s.stage = record.screenKind;
  s.revision = record.serial;
  s.selected = static_cast<std::uint32_t>(record.selected);
  s.hero_class = static_cast<std::uint32_t>(record.heroClass);
  s.hero_level = static_cast<std::uint32_t>(record.heroLevel);
  s.hero_name = core::field_text(record.heroName);
  s.title = core::field_text(record.title);
  s.subtitle = core::field_text(record.body);
  s.entries.reserve(record.entryCount);
  for (std::uint32_t i = 0; i < record.entryCount; ++i) {
    const FrontendListEntry& e = record.entries[i];
    s.entries.push_back({core::field_text(e.text), e.value, e.enabled != 0});
  }
  return s;
}

std::optional<FrontendSnapshot> read_core_frontend() {
  // The record is local to the call, so a refused copy leaves no half-filled state behind.
  FrontendState record{};
  if (!CopyFrontendState(&record, sizeof record)) return std::nullopt;
  return decode_frontend_record(record);
}

}  // namespace skarvendel_host::frontend_bridge
