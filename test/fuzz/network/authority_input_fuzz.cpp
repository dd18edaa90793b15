// Feeds arbitrary bytes as an input received by the authority. Re-basing either refuses it or returns the
// bytes behind the 45-byte context with at most the tile and floor-item slot bytes of its command changed,
// and every lookup it makes stays within the monster and floor-item tables; the inventory classification
// and the target of the same bytes never read past them, and an item use or spell-item action read from
// them is exactly those bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "multiplayer/authority_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvellian;
  const std::span<const uint8_t> bytes(data, size);
  SectorWorldLookup world;
  world.liveMonsterSeed = [](int slot) -> std::optional<uint32_t> {
    if (slot < 0 || slot > 199) __builtin_trap();
    if (slot % 3 == 0) return std::nullopt;
    return static_cast<uint32_t>(slot * 7);
  };
  world.floorItemAt = [](uint32_t seed, int x, int y) -> std::optional<int> {
    if (x < 0 || x > 111 || y < 0 || y > 111) __builtin_trap();
    if (seed % 2 == 0) return static_cast<int>(seed % 127);
    return std::nullopt;
  };
  world.floorItemSeed = [](int slot) -> std::optional<uint32_t> {
    if (slot < 0 || slot > 126) __builtin_trap();
    return static_cast<uint32_t>(slot);
  };
  const std::optional<SectorContext> context = ReadSectorContext(bytes);
  const SectorFrame current{.generation = 5, .x = 40, .y = -20};
  const uint64_t identity = context ? context->identity : 1;
  const uint32_t epoch = context ? context->enteredEpoch : 0;
  if (const std::optional<std::vector<uint8_t>> inner = RebaseSectorCommand(bytes, epoch, identity, current, world)) {
    if (inner->size() + SectorContextSize != size || inner->empty()) __builtin_trap();
    const std::size_t at = (*inner)[0] == InputInteractionPrefix ? InteractionPrefixSize : 0;
    for (std::size_t i = 0; i < inner->size(); ++i) {
      const bool mayChange = i > at && i <= at + 4;
      if (!mayChange && (*inner)[i] != data[SectorContextSize + i]) __builtin_trap();
    }
  }
  // An item use or spell-item action decodes only from exactly its own bytes, and encodes back to them.
  if (const std::optional<UseItemInput> use = DecodeUseItemInput(bytes)) {
    if (EncodeUseItemInput(*use) != std::vector<uint8_t>(bytes.begin(), bytes.end())) __builtin_trap();
  }
  if (const std::optional<SpellItemInput> action = DecodeSpellItemInput(bytes)) {
    if (EncodeSpellItemInput(*action) != std::vector<uint8_t>(bytes.begin(), bytes.end())) __builtin_trap();
  }
  (void)IsInventoryAffectingInput(bytes);
  (void)SectorTargetOf(bytes, world);
  return 0;
}
