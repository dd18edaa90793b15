#pragma once
// The screens the host can draw itself: the front end, the Survivors run's HUD and draft, and the
// inventory and store panels with their commands and item pictures.
#include <cstddef>
#include <cstdint>

extern "C" {

/// One entry of the front end's list.
struct FrontendListEntry {
	char text[160];
	int32_t value;
	int32_t enabled;
};

/// What the core's current front-end screen shows.
struct FrontendState {
	uint32_t version;    ///< FrontendStateVersion
	uint32_t screenKind; ///< FrontendScreen*
	uint32_t serial;     ///< counts screen changes; commands quote it
	int32_t selected;
	int32_t heroClass; ///< the hero the hero selection shows
	int32_t heroLevel;
	uint32_t entryCount; ///< 0..64
	char heroName[64];
	char title[160];
	char body[512];
	FrontendListEntry entries[64];
};

/// One gift offered by a Survivors draft.
struct SurvivorsOffer {
	int32_t rankWhenTaken;
	int32_t maxRank;
	uint32_t giftClass; ///< 0 weapon, 1 passive gift, 2 other
	uint32_t present;   ///< 1 when the offer can be taken now
	uint32_t readyToEvolve;
	int32_t giftId;
	char name[96];
	char description[256];
	char note[128];
};

/// One gift the hunter owns.
struct SurvivorsGift {
	int32_t rank;
	int32_t maxRank;
	uint32_t evolved; ///< a weapon at rank 6
	uint32_t passive;
	char name[96];
};

/// The Survivors run's HUD and draft. The contract-5 layout is the first 3,384 bytes with version 5.
struct SurvivorsUiState {
	uint32_t version;    ///< SurvivorsUiStateVersion
	uint32_t flags;      ///< SurvivorsUiFlag*
	uint32_t offerToken; ///< never 0
	int32_t hunterLevel;
	int32_t rerolls;
	int32_t skips;
	int32_t banishes;
	uint32_t giftCount; ///< 0..16
	SurvivorsOffer offers[3];
	SurvivorsGift gifts[16];
	int32_t act; ///< 1-based
	int32_t difficulty;
	int32_t actSeconds;
	int32_t runSeconds;
	int32_t kills;
	uint32_t bossPhase;
	int32_t statPoints;
	int32_t coopSyncState;
	int64_t sectorMapX;
	int64_t sectorMapY;
	int32_t sectorSeed; ///< only in the current layout
	uint8_t reserved[4];
};

/// One hunter slot of `SurvivorsHuntStatus`.
struct SurvivorsHunterStatus {
	uint32_t flags; ///< SurvivorsHunterFlag*
	int32_t level;
	uint32_t soulExperience;
	uint32_t reserved;
	uint64_t ledgerSequence; ///< the co-op ledger writes that included the hunter
};

/// The Survivors run's numbers that the peers of a co-op hunt share, as this peer holds them (a client: as
/// the last state broadcast it applied gave them).
struct SurvivorsHuntStatus {
	uint32_t version;   ///< SurvivorsHuntStatusVersion
	uint32_t flags;     ///< SurvivorsHuntFlag*
	int32_t wave;       ///< 1-based
	uint32_t broadcast; ///< the authority: the last state broadcast sent; a client: the last one applied
	int32_t gearStatus; ///< the local hunter's co-op sync state, as `SurvivorsUiState::coopSyncState`
	uint32_t localSlot;
	SurvivorsHunterStatus hunters[4];
};

/// One item slot of `InteractionSnapshot`; an empty slot has only the icon key -1.
struct SnapshotItemEntry {
	int32_t iconKey; ///< the item's cursor id (graphic + 12), -1 empty
	int32_t iconWidth;
	int32_t iconHeight;
	int32_t slot;
	int32_t width; ///< inventory cells
	int32_t height;
	int32_t quality; ///< 0 normal, 1 magic, 2 unique; bit 8 marks the two-handed ghost
	int32_t usable;  ///< the local player meets the requirements
	char tooltip[1024];
};

/// One non-empty line of the store screen.
struct SnapshotStoreEntry {
	int32_t line;
	int32_t y;
	int32_t lineHeight;
	int32_t value;
	int32_t iconKey; ///< -1 none
	int32_t choosable;
	int32_t selected;
	uint32_t textFlags;
	char text[1024];
};

struct SnapshotSlotRect {
	float x, y, w, h;
};

/// Everything the host needs to draw the inventory and store panels itself.
struct InteractionSnapshot {
	uint32_t version; ///< InteractionSnapshotVersion
	uint32_t revision;
	uint32_t tick;
	uint32_t panelFlags; ///< bit 0 inventory open, bit 1 store open
	int32_t gold;
	int32_t storeId;
	uint32_t storeLineCount; ///< 0..104
	uint32_t storeHasScrollbar;
	int32_t inventoryGrid[40];
	SnapshotSlotRect slotRects[47]; ///< 7 equipment slots, then the 40 grid cells
	SnapshotItemEntry items[48];    ///< 7 equipment, 40 inventory items, the held item
	SnapshotStoreEntry storeLines[104];
};

// Front end and Survivors.
/// Stores one command for the current front-end screen.
bool SubmitFrontendCommand(uint32_t screenSerial, uint32_t type, uint32_t index);
/// Copies the front-end state; the size must be 11,516.
bool CopyFrontendState(FrontendState *state, uint32_t size);
/// Copies the Survivors state: 3,392 bytes, or the contract-5 layout with 3,384.
bool HostGetSurvivorsUiState(void *state, uint32_t size);
/// Copies the Survivors run's shared numbers when the size is 120; false outside a Survivors run.
bool HostGetSurvivorsHunt(SurvivorsHuntStatus *status, uint32_t size);

// Host-drawn inventory and store panels.
/// Fills the snapshot; the size must be 161,456.
bool FillInteractionSnapshot(void *snapshot, uint32_t size);
/// One inventory or store command, refused unless the snapshot of that revision is still current.
bool ApplyInteractionCommand(uint32_t revision, uint32_t type, int32_t index, float x, float y, int32_t modifiers);
/// Bit 0: the host draws the inventory panel; bit 1: the store screens.
void HostSetNativePanels(uint32_t bits);

/// An item's inventory picture as RGBA; returns width x height x 4, or 0.
uint32_t HostGetItemIcon(int32_t iconKey, uint8_t *pixels, uint32_t capacity, uint32_t *width, uint32_t *height);

} // extern "C"

inline constexpr uint32_t FrontendStateVersion = 1;
/// `FrontendState::screenKind`.
inline constexpr uint32_t FrontendScreenNone = 0;
inline constexpr uint32_t FrontendScreenMainMenu = 1;
inline constexpr uint32_t FrontendScreenHeroSelection = 2;
inline constexpr uint32_t FrontendScreenClassSelection = 3;
inline constexpr uint32_t FrontendScreenGameSelection = 4;
inline constexpr uint32_t FrontendScreenSurvivorsCamp = 5;
inline constexpr uint32_t FrontendScreenNotDrivable = 6;
inline constexpr uint32_t FrontendScreenGameStart = 7;
/// Command types of `SubmitFrontendCommand`.
inline constexpr uint32_t FrontendCommandChoose = 1;
inline constexpr uint32_t FrontendCommandBack = 2;
inline constexpr uint32_t FrontendCommandFocus = 3;
inline constexpr uint32_t FrontendCommandDelete = 4;

inline constexpr uint32_t SurvivorsUiStateVersion = 6;
inline constexpr uint32_t SurvivorsUiStateSize = 3392;
inline constexpr uint32_t SurvivorsUiStateV5Size = 3384;
/// `SurvivorsUiState::flags`.
inline constexpr uint32_t SurvivorsUiFlagRun = 0x1;
inline constexpr uint32_t SurvivorsUiFlagDraft = 0x2;
inline constexpr uint32_t SurvivorsUiFlagWon = 0x4;
inline constexpr uint32_t SurvivorsUiFlagChoicePending = 0x8;
inline constexpr uint32_t SurvivorsUiFlagSectorMap = 0x10;
inline constexpr uint32_t SurvivorsHuntStatusVersion = 1;
/// `SurvivorsHuntStatus::flags`.
inline constexpr uint32_t SurvivorsHuntFlagCoopPaused = 0x1;
inline constexpr uint32_t SurvivorsHuntFlagTravelPending = 0x2;
inline constexpr uint32_t SurvivorsHuntFlagRunOver = 0x4;
/// `SurvivorsHunterStatus::flags`.
inline constexpr uint32_t SurvivorsHunterFlagInRun = 0x1;
inline constexpr uint32_t SurvivorsHunterFlagDraftOpen = 0x2;

inline constexpr uint32_t InteractionSnapshotVersion = 1;
/// `InteractionSnapshot::panelFlags`.
inline constexpr uint32_t SnapshotPanelInventory = 1 << 0;
inline constexpr uint32_t SnapshotPanelStore = 1 << 1;
/// The quality bit of the two-handed weapon shown again in the right hand.
inline constexpr int32_t SnapshotQualityGhost = 0x100;
/// Command types of `ApplyInteractionCommand`.
inline constexpr uint32_t InteractionClick = 1;
inline constexpr uint32_t InteractionUse = 2;
inline constexpr uint32_t InteractionCloseInventory = 3;
inline constexpr uint32_t InteractionStoreSelect = 10;
inline constexpr uint32_t InteractionStorePageUp = 11;
inline constexpr uint32_t InteractionStorePageDown = 12;
inline constexpr uint32_t InteractionStoreBack = 13;
inline constexpr uint32_t InteractionStoreStep = 14;
inline constexpr uint32_t InteractionStoreLeave = 15;

static_assert(sizeof(FrontendListEntry) == 168 && offsetof(FrontendListEntry, value) == 160);
static_assert(sizeof(FrontendState) == 11516 && offsetof(FrontendState, heroName) == 28 && offsetof(FrontendState, title) == 92);
static_assert(offsetof(FrontendState, body) == 252 && offsetof(FrontendState, entries) == 764);
static_assert(sizeof(SurvivorsOffer) == 504 && offsetof(SurvivorsOffer, giftId) == 20 && offsetof(SurvivorsOffer, name) == 24);
static_assert(offsetof(SurvivorsOffer, description) == 120 && offsetof(SurvivorsOffer, note) == 376);
static_assert(sizeof(SurvivorsGift) == 112 && offsetof(SurvivorsGift, name) == 16);
static_assert(sizeof(SurvivorsUiState) == SurvivorsUiStateSize && offsetof(SurvivorsUiState, offers) == 32);
static_assert(offsetof(SurvivorsUiState, gifts) == 1544 && offsetof(SurvivorsUiState, act) == 3336);
static_assert(offsetof(SurvivorsUiState, bossPhase) == 3356 && offsetof(SurvivorsUiState, coopSyncState) == 3364);
static_assert(offsetof(SurvivorsUiState, sectorMapX) == 3368 && offsetof(SurvivorsUiState, sectorSeed) == SurvivorsUiStateV5Size);
static_assert(sizeof(SurvivorsHunterStatus) == 24 && offsetof(SurvivorsHunterStatus, ledgerSequence) == 16);
static_assert(sizeof(SurvivorsHuntStatus) == 120 && offsetof(SurvivorsHuntStatus, hunters) == 24);
static_assert(sizeof(SnapshotItemEntry) == 1056 && offsetof(SnapshotItemEntry, usable) == 28 && offsetof(SnapshotItemEntry, tooltip) == 32);
static_assert(sizeof(SnapshotStoreEntry) == 1056 && offsetof(SnapshotStoreEntry, textFlags) == 28 && offsetof(SnapshotStoreEntry, text) == 32);
static_assert(sizeof(InteractionSnapshot) == 161456 && offsetof(InteractionSnapshot, inventoryGrid) == 32);
static_assert(offsetof(InteractionSnapshot, slotRects) == 192 && offsetof(InteractionSnapshot, items) == 944);
static_assert(offsetof(InteractionSnapshot, storeLines) == 944 + 48 * 1056);
