#pragma once
// The player record and the player table.
//
// `Player` holds everything the core knows about one hero in play; the rules read and write its fields
// directly. It is plain data except for its sprite sheets and their two path strings, which it owns: a
// record moves (never copies), and moving releases the target's sheets once and leaves the source's sheets
// and paths empty. A record is reset by moving a new default record into it. `PlayerTable` is sized when a
// game starts and keeps its records in place for the whole game; a record's id is its index there.
//
// Also here: the small operations on one record that the player actions share, and the requirement and
// readied-spell checks that the item totals use (among them `Item::updateRequiredStatsCacheForPlayer`,
// declared with the item record).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/clx_sprite.hpp"
#include "view/animation.hpp"
#include "items/item.hpp"

namespace morvellian {

inline constexpr int MaxPlrs = 4;
inline constexpr int NumInvGridElem = 40;
inline constexpr int MaxBeltItems = 8;
inline constexpr int MaxPathLength = 100;
inline constexpr int MaxSpellLevels = 64;
inline constexpr int NumHotkeys = 12;
inline constexpr int NumLevels = 25;
inline constexpr int PlayerNameLength = 32;

enum class BodySlot : uint8_t {
	Head = 0,
	LeftRing = 1,
	RightRing = 2,
	Amulet = 3,
	LeftHand = 4,
	RightHand = 5,
	Chest = 6
};
inline constexpr int NumBodySlots = 7;

/// Inventory locations 0..54: the body slots, then inventory entry + 7, then belt slot + 47.
inline constexpr int InvLocHead = 0;
inline constexpr int InvLocInventoryFirst = 7;
inline constexpr int InvLocBeltFirst = 47;
inline constexpr int InvLocBeltLast = 54;

/// The player modes the record's own operations test (the full list belongs to the mode code).
inline constexpr int8_t PlayerModeStand = 0;
inline constexpr int8_t PlayerModeWalkLast = 3;
inline constexpr int8_t PlayerModeDeath = 8;

enum class player_graphic : uint8_t {
	Stand = 0,
	Walk = 1,
	Attack = 2,
	Hit = 3,
	Lightning = 4,
	Fire = 5,
	Magic = 6,
	Death = 7,
	Block = 8
};
inline constexpr int NumPlayerGraphics = 9;

/// Readied spell types (`_pReadySpellType`).
inline constexpr uint8_t SpellTypeSkill = 0;
inline constexpr uint8_t SpellTypeSpell = 1;
inline constexpr uint8_t SpellTypeScroll = 2;
inline constexpr uint8_t SpellTypeCharges = 3;
inline constexpr uint8_t SpellTypeInvalid = 4;

/// `_pSpellFlags` values.
inline constexpr uint8_t SpellFlagEtherealize = 1;
inline constexpr uint8_t SpellFlagRageActive = 2;
inline constexpr uint8_t SpellFlagRageCooldown = 4;

struct SpellCastInfo {
	SpellID spellId = SpellID::Null;
	uint8_t spellType = 0;
	int8_t spellFrom = 0;
	int32_t spellLevel = 0;
};

/// A sheet's load path: moving it hands the text over and leaves the source empty.
struct SheetPath {
	std::string text;

	SheetPath() = default;
	SheetPath(SheetPath &&other) noexcept
	    : text(std::exchange(other.text, std::string {}))
	{
	}
	SheetPath &operator=(SheetPath &&other) noexcept
	{
		if (this != &other)
			text = std::exchange(other.text, std::string {});
		return *this;
	}
	SheetPath(const SheetPath &) = delete;
	SheetPath &operator=(const SheetPath &) = delete;
};

struct Player {
	char _pName[PlayerNameLength] = {};
	Item _pEquipment[NumBodySlots];
	Item _pInventory[NumInvGridElem];
	Item _pBelt[MaxBeltItems];
	Item _pHeldItem;
	int32_t _pLightId = 0;
	int32_t _pNumInv = 0;
	int32_t _pStrength = 0;
	int32_t _pBaseStr = 0;
	int32_t _pMagic = 0;
	int32_t _pBaseMag = 0;
	int32_t _pDexterity = 0;
	int32_t _pBaseDex = 0;
	int32_t _pVitality = 0;
	int32_t _pBaseVit = 0;
	int32_t _pStatPts = 0;
	int32_t _pDamageMod = 0;
	int32_t _pHPBase = 0;
	int32_t _pMaxHPBase = 0;
	int32_t _pHitPoints = 0;
	int32_t _pMaxHP = 0;
	int32_t _pLifeOrbFill = 0;
	int32_t _pManaBase = 0;
	int32_t _pMaxManaBase = 0;
	int32_t _pMana = 0;
	int32_t _pMaxMana = 0;
	int32_t _pManaOrbFill = 0;
	int32_t _pIMinDam = 0;
	int32_t _pIMaxDam = 0;
	int32_t _pIAC = 0;
	int32_t _pIBonusDam = 0;
	int32_t _pIBonusToHit = 0;
	int32_t _pIBonusAC = 0;
	int32_t _pIBonusDamMod = 0;
	int32_t _pIGetHit = 0;
	int32_t _pIEnAc = 0;
	int32_t _pIFMinDam = 0;
	int32_t _pIFMaxDam = 0;
	int32_t _pILMinDam = 0;
	int32_t _pILMaxDam = 0;
	uint32_t _pExperience = 0;
	int8_t _pMode = PlayerModeStand;
	int8_t _pWalkPath[MaxPathLength] = {};
	bool _pActive = false;
	bool _pRunning = false;
	uint8_t _pRunStamina = 100;
	uint8_t _pRunRegenTicks = 0;
	bool _pRunExhausted = false;
	int8_t _pDestAction = 0;
	int32_t _pDestParam1 = 0;
	int32_t _pDestParam2 = 0;
	int32_t _pDestParam3 = 0;
	int32_t _pDestParam4 = 0;
	int32_t _pGold = 0;
	AnimationInfo _pAnimInfo;
	AnimationInfo _pOverlayAnimInfo;
	uint8_t _pOverlayGraphic = 2;
	uint8_t _pOverlayDir = 0;
	bool _pOverlayActive = false;
	uint8_t _pOverlayCooldown = 0;
	uint8_t _pOverlayCount = 0;
	std::optional<ClxSprite> _pPreviewFrame;
	int8_t _pPreviewProgress = 0;
	ItemSpecialEffect _pIFlags = ItemSpecialEffect::None;
	std::array<OwnedClxSpriteSet, NumPlayerGraphics> _pAnimSheets;
	std::array<OwnedClxSpriteSet, 2> _pExtraSheets;
	std::array<SheetPath, 2> _pExtraSheetPaths;
	int8_t _pIdleFrames = 0;
	int8_t _pWalkingFrames = 0;
	int8_t _pAttackFrames = 0;
	int8_t _pAttackActionFrame = 0;
	int8_t _pCastingFrames = 0;
	int8_t _pCastingActionFrame = 0;
	int8_t _pRecoveryFrames = 0;
	int8_t _pDeathFrames = 0;
	int8_t _pBlockingFrames = 0;
	int8_t _pInvGrid[NumInvGridElem] = {};
	uint8_t plrlevel = 0;
	bool _pOnSetLevel = false;
	uint8_t _pSectionStartLevel = 1;
	ActorPosition position;
	uint8_t _pDir = 0;
	uint8_t _pClass = 0;
	uint8_t _pLevel = 1;
	uint8_t _pGfxNum = 0;
	int8_t _pSpellLevelBonus = 0;
	bool _pFriendlyMode = true;
	SpellCastInfo _pQueuedSpell;
	SpellCastInfo _pExecutedSpell;
	int8_t _pTargetSpell = 0;
	int8_t _pTargetSpellFrom = 0;
	int8_t _pReadySpell = 0;
	uint8_t _pReadySpellType = 0;
	uint8_t _pSavedSpellByte = 0;
	uint8_t _pSpellLevels[MaxSpellLevels] = {};
	uint64_t _pItemSpells = 0;
	uint64_t _pBookSpells = 0;
	uint64_t _pSkillSpells = 0;
	uint64_t _pScrollSpells = 0;
	uint8_t _pSpellFlags = 0;
	int8_t _pHotkeySpells[NumHotkeys] = {};
	uint8_t _pHotkeySpellTypes[NumHotkeys] = {};
	bool _pCanBlock = false;
	bool _pInvincible = false;
	int8_t _pLightRadius = 0;
	bool _pChangingLevel = false;
	/// Set when the player has entered the level it is on; kept by the saves.
	bool _pLevelLoaded = false;
	uint8_t _pStoredByte = 0;
	int8_t _pMagicResist = 0;
	int8_t _pFireResist = 0;
	int8_t _pLightningResist = 0;
	bool _pInfravision = false;
	uint8_t _pTempDir = 0;
	bool _pVisitedLevels[NumLevels] = {};
	bool _pVisitedSetLevels[NumLevels] = {};
	int8_t _pOilType = 0;
	uint8_t _pUnlockedWarps = 0;
	uint8_t _pDungeonMsgs = 0;
	uint8_t _pLevelEntryDelay = 0;
	bool _pManaShield = false;
	uint8_t _pDungeonMsgs2 = 0;
	bool _pAltTown = false;
	uint8_t _pBossKillLevel = 0;
	uint16_t _pReflections = 0;
	ItemSpecialEffectAm _pDamAcFlags = ItemSpecialEffectAm::None;

	Player();
	Player(Player &&) noexcept = default;
	/// Takes over every field of the source; the target's old sheets are released once, the source's
	/// sheets and paths are left empty. Moving a record into itself changes nothing.
	Player &operator=(Player &&) noexcept = default;
	Player(const Player &) = delete;
	Player &operator=(const Player &) = delete;
	~Player() = default;

	Item &InventoryLocation(int location);
	/// On a dungeon level (not in town) with less than one whole point of life.
	[[nodiscard]] bool IsDead() const { return plrlevel != 0 && _pHitPoints < 64; }
	[[nodiscard]] bool IsWalking() const { return _pMode >= 1 && _pMode <= PlayerModeWalkLast; }
	[[nodiscard]] uint8_t getCharacterLevel() const { return _pLevel; }
};

/// The tile the player stands on.
[[nodiscard]] inline Point TileOf(const Player &player)
{
	return { player.position.tile.x, player.position.tile.y };
}

/// The players of this game, indexed by player id.
extern std::vector<Player> PlayerTable;
/// The local player's id (0 in single player).
extern uint8_t MyPlayerId;

/// The local player's record, null when there is none.
Player *LocalPlayer();
/// Makes the record the local player (null: none).
void SetLocalPlayer(Player *player);
/// The record the character panel shows (normally the local player).
Player *InspectedPlayer();
void SetInspectedPlayer(Player *player);

/// The record of a player id, null outside the player table.
[[nodiscard]] Player *PlayerInSlot(int slot);

/// The record's id: its index in the player table.
[[nodiscard]] uint8_t PlayerIndexOf(const Player &player);

/// The player is in the game and on the level being played (the same quest level, or the same dungeon
/// level while neither is on a quest level).
[[nodiscard]] bool IsPlayerOnActiveLevel(const Player &player);

/// Sizes the player table for a new game, every slot a default record.
void ResetPlayerTable(std::size_t count);

/// Every step of the walk path to -1.
void ClearPlayerWalkPath(Player &player);

/// Frames and ticks per frame of a player graphic's animation, from the record's frame fields.
struct AnimationFramesAndTicks {
	int8_t frames;
	int8_t ticksPerFrame;
};
[[nodiscard]] AnimationFramesAndTicks GetAnimationFramesAndTicks(const Player &player, player_graphic graphic);

/// Starts an action animation over the running one; false when the player may not start one now.
bool StartOverlayAnimation(Player &player, player_graphic graphic, uint8_t direction, bool force);
/// The class's weapon style strikes the two tiles beside the target too.
[[nodiscard]] bool PlayerCanCleave(const Player &player);
/// Wear of the hand items on a strike, with chance 1 in `chance`; true when an item broke.
bool DamageWeapon(Player &player, int chance);
/// Lowers a worn item's durability by one unless it is indestructible (255); true when it broke (and was
/// removed, the item totals recalculated).
bool WearEquippedItem(Player &player, BodySlot slot);

/// The player meets the item's requirements with the current attributes.
[[nodiscard]] bool CanPlayerUseItem(const Player &player, const Item &item);
/// The item at an inventory location: 0..6 a body slot, 7..46 an inventory entry below `_pNumInv`, 47..54
/// a belt slot; null for any other location.
[[nodiscard]] Item *ItemAtInventoryLocation(Player &player, int location);
/// The step of each facing direction (`_pDir` 0..7).
inline constexpr Point PlayerDirectionSteps[8] = { { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 } };
/// Rebuilds the spells offered by usable scrolls in the inventory and the belt.
void RecalculateScrollSpells(Player &player);
/// Drops a readied scroll or staff spell that is no longer offered.
void EnsureValidReadiedSpell(Player &player);
/// Marks the life (or mana) display for redraw when the player is the local one.
void RedrawLifeDisplayOf(const Player &player);
void RedrawManaDisplayOf(const Player &player);
/// Sets the current life; the base life follows by the same difference.
void SetPlayerHitPoints(Player &player, int32_t value);
/// Empties a body slot; for the local player the other machines are told.
void RemoveEquipment(Player &player, BodySlot slot, bool highPriority);
/// Takes off a piece that wore out; for the local player the other machines are told it wore out (in a
/// lockstep game those running the hero's level wear it out themselves on the same tick).
void BreakEquipment(Player &player, BodySlot slot);

/// This machine decides the player's state: the local player, or every player on the authority of the
/// host-authoritative protocol.
[[nodiscard]] bool IsAuthoritativeFor(const Player &player);
/// A multiplayer game of lockstep turns (not the host-authoritative protocol): every peer runs the same
/// ticks from the same turns, so every peer on a level rolls the same hits there.
[[nodiscard]] bool IsLockstepNetGame();
/// This machine carries out the outcome of a hit the player strikes or takes (the lives, drains and
/// reflected damage): in a lockstep game every peer that runs the hit, on the same tick; otherwise the
/// machine that decides the player's state.
[[nodiscard]] bool CarriesOutHitsOf(const Player &player);

} // namespace morvellian
