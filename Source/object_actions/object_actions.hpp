#pragma once
// What objects do when players use them, when the tick passes, when missiles and blows break them, and
// when another player's operation or a level's stored changes arrive.
//
// Every operation that creates items first installs the object's seed, so every machine creates the same
// items. `send` means the local player made the operation (its command is sent, player-facing effects
// happen); `sendItem` announces created items. Items are created through `ItemCreationServices`.
#include <cstdint>

#include "objects/object.hpp"

namespace morvellian {

struct Player;
struct Monster;

// The tick (lights, doorways, burning crosses, flame holes, magic circles, traps, animations, removals).
void RunObjectTick();
void UpdateObjectLight(DungeonObject &object, int radius);
void UpdateFlameHole(DungeonObject &hole);
void UpdateMagicCircle(DungeonObject &circle);
/// Removes the object at the active-list position (nothing past the live count).
void DeleteObjectAtActivePosition(int position);

// Chests, breakables, traps and item-giving objects.
void OperateChest(Player &player, DungeonObject &chest, bool sendItem);
void OperateSarcophagus(DungeonObject &sarcophagus, bool send, bool sendItem);
void BreakBarrel(Player &player, DungeonObject &barrel, bool forced, bool sendItem);
/// A player's melee blow on a cross or a barrel kind.
void BreakObject(Player &player, DungeonObject &object);
/// A missile or a blow breaks a whole, selectable cross (sending the break when asked); the group's last
/// opens its region.
void BreakCross(DungeonObject &cross, bool send = true);
/// A wall trap fires once its guarded object was opened or operated.
void FireWallTrap(DungeonObject &trap);
/// The info box's text for the object under the cursor (with "Trapped" and " (disabled)").
void UpdateObjectInfoText(const DungeonObject &object);
void OperateDecapitatedBody(DungeonObject &body, bool send, bool sendItem);
void OperateArmorStand(DungeonObject &stand, bool send, bool sendItem);
void OperateSkeletonBook(DungeonObject &book, bool send, bool sendItem);
void OperateBookcase(DungeonObject &bookcase, bool send, bool sendItem);
void OperateSlainHero(Player &player, DungeonObject &hero, bool send);

// Shrines.
void OperateShrine(Player &player, DungeonObject &shrine, int16_t sound);
void OperateGoatShrine(Player &player, DungeonObject &shrine);
void OperateCauldron(Player &player, DungeonObject &cauldron);
/// A draw below n from the shrine's own seed (the game generator's rule on a working copy).
class ShrineRandom {
public:
	explicit ShrineRandom(uint32_t seed)
	    : seed_(seed)
	{
	}
	int Below(int n);
	/// The next state folded to its absolute value (the most negative state keeps its sign).
	uint32_t NextValue();

private:
	uint32_t seed_;
};

// The operation dispatch, books, fountains, quest objects.
void OperateObject(Player &player, DungeonObject &object);
void OperateAncientBook(Player &player, DungeonObject &book, bool send);
void OperateBookLever(DungeonObject &book);
void OperateStoryBook(DungeonObject &book);
bool OperateFountain(Player &player, DungeonObject &fountain);
void OperatePedestal(Player &player, DungeonObject &pedestal, bool send);
void OperateSignChest(Player &player, DungeonObject &chest, bool send);
void OperateMushroomPatch(Player &player, DungeonObject &patch);
void OperateWeaponRack(DungeonObject &rack, bool sendCommand, bool sendItem);
/// A level's stored change of the object (commands 39 to 42).
void ApplyStoredObjectChange(DungeonObject &object, uint8_t command);
void RestoreOperatedObject(DungeonObject &object);
void RestoreBrokenObject(DungeonObject &object);

// Other players' operations.
void ApplyRemoteObjectOperation(Player &player, uint8_t command, DungeonObject &object);
void BreakObjectRemotely(Player &player, DungeonObject &object);

/// Command ids of objects.
inline constexpr uint8_t CmdOpenDoor = 39;
inline constexpr uint8_t CmdCloseDoor = 40;
inline constexpr uint8_t CmdOperateObject = 41;
inline constexpr uint8_t CmdBreakObject = 42;
inline constexpr uint8_t CmdOpenDarazoRoom = 76;

} // namespace morvellian
