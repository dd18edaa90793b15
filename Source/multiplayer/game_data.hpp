#pragma once
// The 40-byte record that describes a game, the small per-slot and game-wide network state the joining,
// turn and delta code read, and the game-wide flags and questions of the host-authoritative mode.
//
// A game whose synchronisation byte is 167 runs host-authoritative: player slot 0 is the world
// authority. Code anywhere in the core (the saves among it) asks only the questions below.
#include <array>
#include <bit>
#include <cstdint>

namespace morvellian {

static_assert(std::endian::native == std::endian::little, "GameData is stored in the machine's order");

#pragma pack(push, 1)
struct GameData {
	uint32_t size = 40;
	uint8_t reserved1 = 0;
	uint8_t cathedralPortal = 0;
	uint8_t syncMode = 0; ///< 167: host-authoritative
	uint8_t modeByte = 0; ///< bit 0: a Survivors game
	uint32_t gameId = 0;  ///< four characters, the first in the high byte
	uint8_t versionMajor = 1;
	uint8_t versionMinor = 6;
	uint8_t versionPatch = 0;
	uint8_t difficulty = 0;
	uint8_t tickRate = 20;
	uint8_t runInTown = 0;
	uint8_t theoQuest = 0;
	uint8_t cowQuest = 0;
	uint8_t friendlyFire = 0;
	uint8_t fullQuests = 0;
	uint8_t smoothMovement = 0;
	uint8_t reserved2 = 0;
	std::array<uint32_t, 4> gameSeed {};
};
static_assert(sizeof(GameData) == 40);
#pragma pack(pop)

inline constexpr uint8_t HostAuthoritativeSyncMode = 167;

/// The running game's record.
extern GameData CurrentGameData;

/// Fills the record from the options, the mods and the edition: `survivorsProfileValue` is the selected
/// value of the Survivors profile, or none outside the Survivors mode.
GameData InitGameData(bool multiplayer, uint8_t difficulty, int survivorsProfileValue, bool survivorsMode);

/// Leave reasons (their texts are `LeaveReasonText`'s, network/network.hpp).
inline constexpr uint32_t LeaveReasonNormal = 3;
inline constexpr uint32_t LeaveReasonDefeated = 0x40000004;
inline constexpr uint32_t LeaveReasonTimeout = 0x40000006;

/// Per-slot network state.
struct NetSlotState {
	bool joined = false;
	bool left = false;
	uint32_t leaveReason = 0;
	bool sendLevelData = false;
	uint16_t infoOffset = 0;
	std::array<uint8_t, 1692> infoBuffer {};
	uint32_t watchdogTicks = 0;
};
extern std::array<NetSlotState, 4> NetSlots;

/// Game-wide network state.
struct NetGameState {
	bool initialised = false;
	uint8_t activePlayers = 0;
	bool somebodyWon = false;
	bool gameDestroyed = false;
	uint8_t levelDataSender = 4; ///< 4: none
	bool publicGame = false;
	bool retrySelection = false;
};
extern NetGameState NetGame;

/// Sets the slot's left flag and reason, then runs the departure processing at once (the game's departure
/// handler, installed with `SetPlayerDepartureHandler`; without one nothing more happens).
void MarkPlayerLeft(int slot, uint32_t reason);
using PlayerDepartureHandler = void (*)();
PlayerDepartureHandler SetPlayerDepartureHandler(PlayerDepartureHandler handler);

// ---- Host-authoritative mode switches ----

/// The local player's slot, which the players' area owns; the game installs the query (without it the
/// local slot counts as 0).
using LocalSlotQuery = uint8_t (*)();
LocalSlotQuery SetLocalSlotQuery(LocalSlotQuery query);
/// The local player's slot as the installed query gives it.
[[nodiscard]] uint8_t LocalPlayerSlot();

struct AsyncModeFlags {
	bool enabled = false;
	bool applyingWorld = false;
	bool applyingCommand = false;
	bool townerTalkOnBehalf = false;
};
extern AsyncModeFlags AsyncMode;

/// Enabled, a multiplayer game and synchronisation byte 167.
[[nodiscard]] bool IsAsyncNetActive();
/// False only on a client of the active mode (local slot other than 0).
[[nodiscard]] bool IsWorldAuthority();
/// With the mode active: true on the authority for every player; otherwise only for the local player.
[[nodiscard]] bool IsAuthoritativeForPlayer(int player);
[[nodiscard]] bool IsTownerTalkOnBehalf();
/// True while the authority carries out a command a player sent.
[[nodiscard]] bool IsApplyingAuthorityCommand();
/// False on a client of the active mode unless a world state is being applied.
[[nodiscard]] bool IsLocalWorldChangeAllowed();

} // namespace morvellian
