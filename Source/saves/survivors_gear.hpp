#pragma once
// The Survivors records stored in gear archives (the camp shop's buyback list, the ground items, the item
// held on the cursor and the co-op ledger mark), the test that an archive is a sound gear archive of a
// player, and the single-player gear file: its name, its loading and its crash-safe saving.
//
// Gear archives are shaped like hero archives ("hero", "heroitems") and every file in them is encoded
// with the running mode's password. Every operation reports by its result only and shows no message.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "items/item.hpp"
#include "archives/writer.hpp"
#include "packing/saved_player_pack.hpp"
#include "players/player.hpp"

namespace morvellian {

inline constexpr std::size_t MaxBuybackRecordEntries = 40;
inline constexpr std::size_t MaxGroundItems = 4096;
inline constexpr std::size_t LedgerRecordSize = 48;
inline constexpr char LedgerRecordMagic[] = "SKLEDG01";

void SaveSurvivorsBuyback(MpqArchiveWriter &writer, std::span<const Item> items, std::span<const int32_t> prices);
void SaveSurvivorsGround(MpqArchiveWriter &writer, std::span<const Item> items);
/// Stores the item only when it is not empty.
void SaveSurvivorsHeld(MpqArchiveWriter &writer, const Item &item);
/// "SKLEDG01", SHA-256 of the secret and the revision; the result is the store's.
bool WriteLedgerRecord(MpqArchiveWriter &writer, const std::array<uint8_t, 32> &secret, uint64_t revision);

/// A missing buyback record reads as an empty list. Each loader empties its outputs first and refuses a
/// record with a wrong header or size, or with one empty item or price below 1, whole.
bool LoadSurvivorsBuyback(const std::string &archivePath, std::vector<Item> &items, std::vector<int32_t> &prices);
bool LoadSurvivorsGround(const std::string &archivePath, std::vector<Item> &items);
bool LoadSurvivorsHeld(const std::string &archivePath, Item &item);
/// The ledger record belongs to the secret (its key compared in constant time); the revision is set only
/// on success.
bool ReadLedgerRecord(const std::string &archivePath, const std::array<uint8_t, 32> &secret, uint64_t &revision);

/// The archive holds a hero of the player's name and class with sound counts, hero items of the running
/// edition and a readable buyback record; the packed hero is handed back.
bool ValidateHeroArchive(const std::string &archivePath, const Player &player, SavedPlayerPack &packed);

/// Copies the gear (equipment, inventory with its grid and count, belt, gold) of `from` into `to` and
/// recalculates `to`'s item bonuses; with `withHeld` the cursor item too.
void CopyGear(const Player &from, Player &to, bool withHeld);
/// Unpacks the packed hero into a scratch player and loads the hero items of the archive at the path into
/// it (through the save-file override), without its invalid items.
std::unique_ptr<Player> UnpackGearArchive(const SavedPlayerPack &packed, const std::string &archivePath);

/// "survivors-gear-" + class + "-" + FNV-1a 64 of the name + ".sv" in the per-user folder (a platform path).
[[nodiscard]] std::string SurvivorsGearPath(const Player &player);
/// Loads the gear of a Survivors hero (single player) from its gear file or its backup, and decides
/// whether later saves may overwrite the gear file.
void LoadSurvivorsGear(Player &player);
/// A gear path is known and saving is permitted.
[[nodiscard]] bool CanSaveSurvivorsGear();
/// Writes the local player's gear to a temporary archive, checks it, keeps the old file as the backup and
/// moves the new one in place; false (and nothing replaced) when a condition or a step fails.
bool SaveSurvivorsGameAtomically();

} // namespace morvellian
