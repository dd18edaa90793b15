#pragma once
// Joining and leaving: the game seed of a new game, the check that a joined game is one this program can
// play, the network layer's events (the game's record arriving on join, a player leaving, a text
// message), and the departure processing that turns a recorded departure into its effect.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "multiplayer/game_data.hpp"
#include "network/abstract_net.hpp"

namespace morvellian {

class NetCommandSink;

/// The four seed words a host-given number stands for: four steps of the golden-ratio increment, each
/// word the 32-bit hash finaliser of the step's value.
[[nodiscard]] std::array<uint32_t, 4> GameSeedFromNumber(uint32_t number);
/// The seed SKARVENDEL_HOST_GAME_SEED gives (a decimal number, or the 32 hexadecimal digits `FormatGameSeed`
/// shows, taken word for word), or none when it is unset or empty.
[[nodiscard]] std::optional<std::array<uint32_t, 4>> HostGameSeed();

/// The 25 level seeds of a multiplayer game: the game seed as the state of the local kind of generator,
/// one value of it per level in order (the town's is then replaced by the caller with a local value).
[[nodiscard]] std::array<uint32_t, 25> LevelSeedsFromGameSeed(const std::array<uint32_t, 4> &gameSeed);

/// A game's record fits this program: bit 0 of the mode byte says Survivors exactly when the Survivors
/// mode is active, the synchronisation byte is 0 or 167, and 167 in the Survivors mode.
[[nodiscard]] bool IsGameDataCompatible(const GameData &data, bool survivorsMode);
inline constexpr std::string_view IncompatibleGameText = "Incompatible multiplayer mode or protocol; enter Survivors co-op through its camp.";

/// The game record of a game-data event, or the text of why it is refused: shorter than the record
/// ("Invalid packet size (<sizeof(GameData)): " and the size) or a size field other than 40 ("Invalid
/// size of game data: " and the field).
[[nodiscard]] std::expected<GameData, std::string> ReadGameDataEvent(const net::NetEvent &event);
/// The leave reason a player-left event carries; 0 when its data is shorter than 4 bytes.
[[nodiscard]] uint32_t LeaveReasonOf(const net::NetEvent &event);

/// The handler of the network layer's events: game data goes into `CurrentGameData` and gives the slot its
/// joined flag (a refused record is kept in `GameDataEventError` instead); a player who left is recorded
/// in its slot; a message is shown as a player message.
void HandleNetworkEvent(net::NetEvent *event);
/// Why the last game-data event was refused; empty when it was not.
std::string &GameDataEventError();
/// Registers `HandleNetworkEvent` for the player-left, game-data and message events, and unregisters it.
void RegisterNetworkEventHandlers();
void UnregisterNetworkEventHandlers();

/// What the game does when a player left (`HandlePlayerLeft`: off the map, its portal and targets gone,
/// the message shown when asked) and with a player message. Unset: nothing.
struct PlayerDepartureHooks {
	void (*playerLeft)(uint8_t slot, uint32_t reason, bool showMessage) = nullptr;
	void (*playerMessage)(std::string_view text) = nullptr;
	uint8_t (*playerCount)() = nullptr;
};
void SetPlayerDepartureHooks(PlayerDepartureHooks hooks);

/// Every recorded departure in slot order: kept among the buffered messages while they are buffered,
/// else carried out; the slot's record is cleared either way.
void ProcessPlayerDepartures();
/// The message shown when a player left for `reason` (a format with the player's name).
[[nodiscard]] std::string_view PlayerLeftMessage(uint32_t reason);

/// Hands a received command to the command handling for a slot of the player table; an empty command or
/// a slot beyond the table does nothing.
void DispatchPlayerCommand(uint8_t slot, std::span<const uint8_t> command, std::size_t playerCount, NetCommandSink &sink);

} // namespace morvellian
