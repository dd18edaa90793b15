#include "frontend_bridge/frontend_bridge.hpp"

#include <array>

#include "core/pending_core_records.hpp"

namespace skarvendel_host::frontend_bridge {

namespace {

using core::field_text;
using core::read_le;

constexpr std::size_t kEntriesAt = 764, kEntrySize = 168;

}  // namespace

std::optional<FrontendSnapshot> decode_frontend_record(core::RecordBytes record) {
  if (record.size() < FrontendStateSize) return std::nullopt;
  const auto u32 = [&](std::size_t offset) { return read_le<std::uint32_t>(record, offset); };
  const std::uint32_t count = u32(24);
  if (u32(0) != 1 || u32(4) >= 8 || count > kMaxFrontendEntries) return std::nullopt;
  FrontendSnapshot s;
  s.hero_name = field_text(record, 28, 64);
  s.heading = field_text(record, 92, 160);
  s.body = field_text(record, 252, 512);
  s.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kEntriesAt + i * kEntrySize;
    s.entries.push_back({field_text(record, at, 160), u32(at + 160), u32(at + 164) != 0});
  }
  s.screen = u32(4);
  s.revision = u32(8);
  s.selected = u32(12);
  s.hero_class = u32(16);
  s.has_hero = u32(20);
  return s;
}

std::optional<FrontendSnapshot> read_core_frontend() {
  std::array<std::uint8_t, FrontendStateSize> buffer{};
  if (!CopyFrontendState(buffer.data(), FrontendStateSize)) return std::nullopt;
  return decode_frontend_record(buffer);
}

}  // namespace skarvendel_host::frontend_bridge
