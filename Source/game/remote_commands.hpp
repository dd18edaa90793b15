#pragma once
// The game's side of the player packets: the local player's packet header, the validity of a remote
// player's record, the application of a remote player's header, and the commands of the other players
// carried out on their records.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "multiplayer/player_packets.hpp"
#include "packing/packed_item.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

struct Player;

/// Applies a header to a remote player's record: its reported tile, life, mana and base attributes, its
/// facing while standing, a move onto the header tile when that is more than 3 tiles away and free, and a
/// walk to the header's target.
void ApplyPlayerPacketHeader(Player &player, const NetPacketHeader &header);
/// Sends the local player's packed hero in chunks to a slot (255: everybody), as a player arriving in a
/// game does; each player answers the first chunk with its own hero.
void SendLocalPlayerInfo(uint8_t slot);
/// The header that describes the player.
[[nodiscard]] NetPacketHeader BuildPlayerPacketHeader(const Player &player);
/// Carries out one whole command record of the sender: movement, combat, checked spell, level and monster
/// commands on its record, a valid UTF-8 chat line into the chat log, a quest's state, items put down or
/// appearing on this level and the sender's changed belongings (checked before they are applied), and the
/// chunks of its packed hero. False when the sender is to be dropped: its packed hero failed the check.
bool ApplyRemoteCommand(uint8_t sender, std::span<const uint8_t> record);

/// Carries out the first command of `bytes` from the sender (`ApplyRemoteCommand` on its whole record) and
/// returns its size; 0 when the bytes start with no whole command (an unknown id, a cut-short record) or the
/// sender is to be dropped. A command refused for its parameters changes nothing and still counts.
std::size_t ParseNetCommand(uint8_t sender, std::span<const uint8_t> bytes);

/// The packed item of an item record (id, tile, packed item), as a put item is sent and a level delta keeps it.
[[nodiscard]] PackedItem PackedItemOf(std::span<const uint8_t> record);
/// Puts the packed item (an ear from the hero's name in it) on `FindFreeItemTile` of the tile; its floor
/// slot, or -1 when the floor is full.
int DropPackedItem(Point tile, const PackedItem &packed);

/// Runs the floor item records put aside to try again (a request for an item not yet on the owner's floor,
/// a grant of an item its level's delta does not know yet) that are due at `nowMs`, as this machine's own.
void RunDueFloorItemRecords(uint32_t nowMs);

/// The record to every player whose bit (1 << slot) is set in the mask: the local player applies it, the
/// others present get it in a packet of their own.
void SendToPlayerMask(uint32_t mask, std::span<const uint8_t> record);
/// A chat line to the players of the mask (bit i for slot i), cut to 79 bytes on a character boundary: in a
/// packet to each other active player whose bit is set, and into this machine's chat log as the local
/// player's line when its own bit is.
void SendChatMessage(uint32_t targets, std::string_view line);

/// Installs the automap's source of the network game: its name and password as the network layer keeps
/// them, whether it is public, offline or this machine's own.
void InstallAutomapNetworkGameInfo();

/// Sends the local player's packed hero to everybody (53); each other player answers with its own (2).
void SendLocalPlayerInfo();

/// Removes a player who left from the game: off the map, no longer any monster's target, inactive and
/// nameless; with `showMessage` its departure is announced ("... just left the game", "... dropped due to
/// timeout", "... killed Vhorak and left the game!", which also marks that somebody won). Nothing for the
/// local player or an inactive slot.
void HandlePlayerLeft(uint8_t slot, uint32_t reason, bool showMessage);

/// The game's side that `InstallRemoteCommands` installs.
[[nodiscard]] PlayerPacketGame &GamePlayerPacketSide();
/// Installs the game's side with the network services, and the departure processing with
/// `HandlePlayerLeft`.
void InstallRemoteCommands();

} // namespace morvellian
