#pragma once
// A co-op hero's identity (a random secret kept in the per-user folder, never in a shared one), its
// ledger file in the co-op storage folder (named by SHA-256 of the secret), ledger bytes carried between
// processes and installed only when newer, and the ground file's items.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "coop/coop_storage.hpp"
#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian {

inline constexpr std::size_t CoopIdentityFileSize = 105;
inline constexpr std::size_t MaxLedgerFileSize = 1048576;

enum class CoopLoadResult : uint8_t {
	Absent = 0,
	Loaded = 1,
	Failed = 2,
};

enum class IncomingLedgerResult : uint8_t {
	Installed = 0,
	AlreadyPresent = 1,
	Stale = 2,
	Conflict = 3,
	Refused = 4,
};

/// "survivors-coop-identity-" + hex(SHA-256 of class ":" name) + ".dat" in the per-user folder.
[[nodiscard]] std::string CoopIdentityPath(const Player &player);
/// The hero's secret; created (once, never replaced) when there is no identity file.
[[nodiscard]] std::optional<CoopSecret> ReadCoopIdentity(const Player &player);
/// Puts the hunter's stored gear and held item onto the player; the player is untouched unless Loaded.
CoopLoadResult LoadCoopLedger(Player &player, const CoopSecret &secret, uint64_t &revision);
/// The ledger file's bytes; empty when the hunter has none yet.
[[nodiscard]] std::optional<std::vector<uint8_t>> ReadCoopLedgerFile(const CoopSecret &secret);
/// Installs received ledger bytes when they belong to the player and are newer than the stored ledger;
/// an expected revision of 0 accepts any.
IncomingLedgerResult AcceptIncomingCoopLedger(Player &player, const CoopSecret &secret, std::span<const uint8_t> bytes, uint64_t expected);
CoopLoadResult LoadCoopGround(std::vector<Item> &items);

/// An archive header of the expected form whose hash and block tables fit inside the bytes.
[[nodiscard]] bool IsPlausibleMpqImage(std::span<const uint8_t> bytes);
/// Every file of a hunter's ledger archive is present with a stored size within its largest encoding.
[[nodiscard]] bool CheckSurvivorsArchiveSizes(const std::string &archivePath);

} // namespace morvellian
