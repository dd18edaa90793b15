#pragma once
// The host interface's status records: the hero, game and panel status, the audio gains, the classic
// screen's sprite rectangles, the hirelings, the game clock, and the game states the host checkpoints.
#include <cstddef>
#include <cstdint>

extern "C" {

/// One belt slot of `HeroStatus`; all zero when the slot is empty.
struct HeroBeltSlot {
	int32_t itemType;
	int32_t miscId;  ///< the potion or scroll kind
	int32_t graphic; ///< the item's inventory graphic
	int32_t iconKey; ///< graphic + 12
	int32_t present; ///< 1 = an item is there
};

/// The local hero's vital values and belt; all zero outside a level.
struct HeroStatus {
	int32_t life; ///< 1/64 points
	int32_t maxLife;
	int32_t mana;
	int32_t maxMana;
	uint32_t level;
	uint32_t experience;
	uint32_t nextExperience;
	int32_t gold;             ///< negative shown as 0
	int32_t readySpell;       ///< -1 none
	uint32_t readySpellType;  ///< 0 skill, 1 spell, 2 scroll, 3 charges, 4 invalid
	uint32_t flags;           ///< HeroStatusFlag*
	uint32_t levelExperience; ///< the threshold of the current level
	uint32_t stamina;         ///< 0..100
	HeroBeltSlot belt[8];
};

/// The game's mode and menu flags and the volumes.
struct HostGameStatus {
	uint32_t version;    ///< HostGameStatusVersion
	uint32_t flags;      ///< HostGameFlag*
	int32_t musicVolume; ///< percent, 0..100
	int32_t soundVolume;
};

/// Which classic panels and dialogs are open.
struct HostUiStatus {
	uint32_t flags;    ///< HostUiFlag*
	uint8_t storeId;   ///< active store screen, 0 when none
	int8_t townerKind; ///< towner of that store, -1 none
	uint8_t reserved[2];
	uint32_t revision; ///< counts each change of the fields above
};

/// The audio gains of the sound options.
struct AudioLevels {
	float musicGain; ///< 0..1
	float soundGain;
	float cueGain;
	uint8_t musicOn;
	uint8_t soundOn;
	uint8_t reserved[2];
	uint32_t revision; ///< counts each change of the five inputs
};

/// Where one visible entity's sprite lies on the classic screen.
struct ScreenRect {
	uint32_t id;
	int32_t x, y, width, height;
	float screenX; ///< the entity's world position on the screen
	float screenY;
};

/// The world-to-screen transform of the classic view and the visible entities' sprite rectangles. A world
/// position (wx, wy) in tiles lies at (ax wx + bx wy + cx, ay wx + by wy + cy) in classic-screen pixels.
struct HostScreenRects {
	uint8_t inLevel; ///< 0: the rest is zero
	uint8_t reserved0[3];
	float viewScale;
	float ax, bx, cx;
	float ay, by, cy;
	uint64_t reserved1;
	uint32_t width; ///< output size in pixels
	uint32_t height;
	const ScreenRect *rects; ///< null when there is none
	uint64_t rectCount;
};

/// One record of the hireling table of a host-authoritative game as this peer holds it (20 bytes): the
/// authority's own, a client's as the latest world state gave it.
struct HostHireling {
	uint32_t id;
	uint8_t owner;         ///< the hiring player's index
	uint8_t playerIndex;   ///< the player record that plays it, 255 while it waits at the tavern
	uint8_t hirelingClass; ///< 0 Warrior, 1 Rogue, 2 Sorcerer
	uint8_t order;         ///< the companion order kind in force
	int32_t seatStamp;
	int32_t orderTarget;    ///< the monster of an aim or attack order
	uint8_t orderX, orderY; ///< the tile of a move order
	uint8_t reserved[2];
};

/// What the classic panels show and hold for the local hero (version 1, 140 bytes): its unspent
/// attribute points and base attributes, the readied spell, the automap's view, the quest log's lines
/// and the quest text, the gold-split box, the item in the hand, the inventory grid (each cell the entry
/// + 1 of the item covering it, negative off the item's anchor, 0 empty), the chat history and the
/// companions' orders.
struct HostPanelStatus {
	uint32_t version;
	int32_t statPoints;
	int32_t baseAttributes[4]; ///< strength, magic, dexterity, vitality
	int32_t readySpell;
	int32_t readySpellType;
	uint8_t automapShown;
	uint8_t automapType; ///< 0 opaque, 1 transparent, 2 minimap
	int16_t automapScale;
	int32_t automapOffsetX, automapOffsetY;
	uint8_t questLogOpen;
	uint8_t questLogCount;
	int8_t questLogSelected; ///< an index into the ids, the count for the closing line
	uint8_t questTextShown;
	int16_t questTextId;
	uint8_t goldSplitOpen;
	uint8_t chatLogOpen;
	uint8_t questLogIds[24];
	int32_t goldSplitMaximum;
	int32_t heldItemIndex; ///< the base item index, -1 for none
	int32_t heldItemValue;
	int8_t inventoryGrid[40];
	int32_t chatRowsShown;
	int32_t companionOrders[2]; ///< the order kind of companion slots 1 and 2, -1 while not in the party
};
static_assert(sizeof(HostPanelStatus) == 140);

// Status records. Pointers returned stay valid until the next call of the same function.
/// The refreshed audio gains.
const AudioLevels *HostGetAudioLevels();
/// Copies the classic info box text (at most capacity - 1 bytes and a NUL); returns its colour flags.
int32_t HostGetInfoString(char *buffer, uint32_t capacity);
/// Copies the local hero's status.
void HostGetHeroStatus(HeroStatus *status);
/// The monsters killed in this game, of every type (the kill counts the info box shows).
uint32_t HostGetKillCount();
/// The name of the local hero's item at an inventory location (0..6 a body slot, 7..46 an inventory entry,
/// 47..54 a belt slot) as UTF-8 (at most capacity - 1 bytes and a NUL); false when none lies there.
bool HostGetHeroItemName(int32_t location, char *buffer, uint32_t capacity);
/// The name the player reads for the monster of a frame entity id (a unique's own name, else its type's,
/// translated) as UTF-8 (at most capacity - 1 bytes and a NUL); false when the id names no monster.
bool HostGetMonsterName(uint32_t entityId, char *buffer, uint32_t capacity);
/// The text of the message `index` (0 the newest) above the main panel as it shows now (an event text, or a
/// chat line after its sender's prefix) as UTF-8 (at most capacity - 1 bytes and a NUL); false past the last
/// one shown or outside a game.
bool HostGetPlayerMessage(int32_t index, char *buffer, uint32_t capacity);
/// The current level's trigger `index` (0 up): its kind (0 stairs down, 1 stairs up, 2 back from a quest
/// level, 5 a town entrance down, 6 a warp up to the town), its tile and the level a town entrance leads to;
/// false past the last one or outside a game.
bool HostGetLevelTrigger(int32_t index, int32_t *kind, int32_t *x, int32_t *y, int32_t *level);
/// The hireling table's record `index` (0 up) in the table's order; false past the last one, with a null
/// record or outside a game.
bool HostGetHireling(int32_t index, HostHireling *record);
/// Copies the classic panels' state when the size is that of `HostPanelStatus`; false outside a game.
bool HostGetPanelStatus(HostPanelStatus *status, uint32_t size);
/// Row `index` (0 the top) of what the chat history panel shows now, as UTF-8 (at most capacity - 1
/// bytes and a NUL); false past the last row.
bool HostGetChatHistoryRow(int32_t index, char *buffer, uint32_t capacity);
/// Where a click on the open store screen chooses line `line`, in classic-screen pixels; false when the
/// line cannot be chosen.
bool HostGetStoreLinePoint(int32_t line, int32_t *x, int32_t *y);
const HostUiStatus *HostGetUiStatus();
const HostScreenRects *HostGetScreenRects();
/// Copies the game status when the size is 16; returns whether the core is embedded.
bool HostGetGameStatus(HostGameStatus *status, uint32_t size);
/// Toggles the local hero's running where allowed.
bool HostToggleRun();
/// The length of one game tick at the game's current speed, in milliseconds.
int32_t HostTickMs();
/// How far the game's clock is past the time its next tick is due, in milliseconds (negative: the tick is
/// not due yet). The next `HostTick` runs every tick whose time has come by then.
int32_t HostTickBacklogMs();
/// Lets a solo game's clock start again now, so that no tick is owed; a multiplayer game keeps its pace.
void HostDropTickBacklog();

// Game states (the host's checkpoints and scripted restores).
/// Saves the game state into the buffer; a null buffer or a short capacity asks for the size. Returns
/// the size, 0 when no state can be taken (no level runs, multiplayer, a Survivors run, no local player).
uint32_t HostSaveState(uint8_t *buffer, uint32_t capacity);
/// Restores a state taken by `HostSaveState`; false (with the reason logged) when it cannot.
bool HostLoadState(const uint8_t *data, uint32_t size);
/// SHA-256 of what a state taken by `HostSaveState` holds of the game: its decoded game, hero and
/// running-game files, without the archive's layout or the hero's other files. False when the bytes are
/// no such state.
bool HostHashState(const uint8_t *data, uint32_t size, uint8_t digest[32]);
/// Shows (1) or hides (0) the classic panels.
void HostSetClassicHudVisible(uint8_t visible);

} // extern "C"

/// `HeroStatus::flags`.
inline constexpr uint32_t HeroStatusFlagInLevel = 1 << 0;
inline constexpr uint32_t HeroStatusFlagDead = 1 << 1;
inline constexpr uint32_t HeroStatusFlagRunning = 1 << 2;

inline constexpr uint32_t HostGameStatusVersion = 1;
/// `HostGameStatus::flags`.
inline constexpr uint32_t HostGameFlagLevel = 0x1;
inline constexpr uint32_t HostGameFlagMenuOpen = 0x2;
inline constexpr uint32_t HostGameFlagCanSave = 0x4;
inline constexpr uint32_t HostGameFlagCanLoad = 0x8;
inline constexpr uint32_t HostGameFlagMultiplayer = 0x10;
inline constexpr uint32_t HostGameFlagRunEnabled = 0x20;
inline constexpr uint32_t HostGameFlagRunning = 0x40;
inline constexpr uint32_t HostGameFlagRunAllowed = 0x80;
inline constexpr uint32_t HostGameFlagMusicOn = 0x100;
inline constexpr uint32_t HostGameFlagSoundOn = 0x200;
inline constexpr uint32_t HostGameFlagMenuBusy = 0x400;
inline constexpr uint32_t HostGameFlagCathedralPortal = 0x800;
/// During a level, bits 12 and 13 hold the game's difficulty (0 Normal, 1 Nightmare, 2 Hell).
inline constexpr uint32_t HostGameDifficultyShift = 12;
inline constexpr uint32_t HostGameDifficultyMask = 0x3000;

/// `HostUiStatus::flags`: no game, a game whose level is not playable yet, else one bit per open element.
inline constexpr uint32_t HostUiFlagFrontEnd = 0x1;
inline constexpr uint32_t HostUiFlagNotPlayable = 0x2;
inline constexpr uint32_t HostUiFlagStore = 0x4;
inline constexpr uint32_t HostUiFlagQuestText = 0x8;
inline constexpr uint32_t HostUiFlagGameMenu = 0x10;
inline constexpr uint32_t HostUiFlagGoldDrop = 0x20;
inline constexpr uint32_t HostUiFlagGoldWithdraw = 0x40;
inline constexpr uint32_t HostUiFlagHelp = 0x80;
inline constexpr uint32_t HostUiFlagCharacter = 0x100;
inline constexpr uint32_t HostUiFlagInventory = 0x200;
inline constexpr uint32_t HostUiFlagSpellbook = 0x400;
inline constexpr uint32_t HostUiFlagQuestLog = 0x800;
inline constexpr uint32_t HostUiFlagStash = 0x1000;
inline constexpr uint32_t HostUiFlagVisualStore = 0x2000;
inline constexpr uint32_t HostUiFlagAutomap = 0x4000;
inline constexpr uint32_t HostUiFlagChat = 0x8000;
inline constexpr uint32_t HostUiFlagSpellSelect = 0x10000;
inline constexpr uint32_t HostUiFlagChatLog = 0x20000;
inline constexpr uint32_t HostUiFlagPaused = 0x40000;
inline constexpr uint32_t HostUiFlagDead = 0x80000;
inline constexpr uint32_t HostUiFlagMessage = 0x100000;

static_assert(sizeof(HeroBeltSlot) == 20 && offsetof(HeroBeltSlot, present) == 16);
static_assert(sizeof(HeroStatus) == 212 && offsetof(HeroStatus, flags) == 40 && offsetof(HeroStatus, stamina) == 48);
static_assert(offsetof(HeroStatus, belt) == 52 && offsetof(HeroStatus, readySpellType) == 36);
static_assert(sizeof(HostGameStatus) == 16 && offsetof(HostGameStatus, soundVolume) == 12);
static_assert(sizeof(HostUiStatus) == 12 && offsetof(HostUiStatus, storeId) == 4 && offsetof(HostUiStatus, townerKind) == 5);
static_assert(offsetof(HostUiStatus, revision) == 8);
static_assert(sizeof(AudioLevels) == 20 && offsetof(AudioLevels, musicOn) == 12 && offsetof(AudioLevels, revision) == 16);
static_assert(sizeof(ScreenRect) == 28 && offsetof(ScreenRect, screenX) == 20);
static_assert(sizeof(HostScreenRects) == 64 && offsetof(HostScreenRects, viewScale) == 4 && offsetof(HostScreenRects, cy) == 28);
static_assert(offsetof(HostScreenRects, width) == 40 && offsetof(HostScreenRects, rects) == 48 && offsetof(HostScreenRects, rectCount) == 56);
static_assert(sizeof(HostHireling) == 20 && offsetof(HostHireling, seatStamp) == 8 && offsetof(HostHireling, orderX) == 16);
