#pragma once
// The host interface: the C-linkage entry functions through which the host starts the core on its game
// thread, ticks it in lockstep, reads its frame record with the sound events, polls the status records,
// the front-end and Survivors state and the inventory and store snapshot, posts requests, sets the camera
// options, hands over its input, and stops it; and the fixed little-endian records they exchange.
//
// Every entry function runs on the host's thread while the game thread waits in the hand-off. While a
// level transition runs (`HostTickResult::running` is 0), its load thread goes on building the next level
// during the host's turn: the level and its players are read or changed (by the host, or by a test in the
// core's process) only once the level runs. Pointers the core returns point into its own memory: a C
// string stays valid until the next call of the same function (`HostLastError`: until the next
// `HostInit`), the frame record until the next `HostTick`.
//
// The constants of the contract (its version, the frame record's version, the entity flag bits) are
// defined here once, for the core and the host alike.
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

/// The start record, filled by the host and read once by `HostInit`.
struct HostInitConfig {
	uint32_t contractVersion; ///< 1..HostCurrentContractVersion
	int32_t argc;             ///< entries of argv before its final null entry
	char **argv;              ///< program name, then the game arguments (UTF-8)
	int32_t width;            ///< classic surface width; 0 means 640
	int32_t height;           ///< 0 means 480
};

/// The result of one lockstep step.
struct HostTickResult {
	uint32_t frames; ///< game frames counted since the previous tick
	uint8_t ended;   ///< 1 when the game has ended or the core is not embedded
	uint8_t running; ///< a game level runs with a live local player
	uint8_t renderModeChanged;
	uint8_t awaitingWorld; ///< the game loop runs but this client waits for its first authoritative world
};

/// One sound for the host to play or stop.
struct HostSoundEvent {
	uint32_t id;   ///< effect number, 0x10000 + music track, or 0x20000 + monster sound
	float x;       ///< tile x + 0.5, NaN when not positional
	float y;       ///< tile y + 0.5, NaN when not positional
	float gain;    ///< linear 0..1; 0 for stop events
	uint8_t stop;  ///< 1: stop the sound (for music: the track)
	uint8_t music; ///< 1: a music track, played looping
	uint8_t reserved[2];
};

/// One visible entity of the frame.
struct HostEntity {
	uint32_t id; ///< kind in the top byte, index + 1 in the low 24 bits
	uint8_t kind;
	uint8_t direction;
	uint8_t flags;
	uint8_t reserved;
	uint32_t type;
	uint32_t variant;
	float x;
	float height;
	float z;
	uint16_t animation;
	uint16_t frame;
	uint16_t frameCount;
	uint16_t lightRadius;
	float frameProgress;
};

/// One light source of the frame.
struct HostLight {
	float x;
	float height;
	float z;
	float radius;
	uint8_t red, green, blue;
	uint8_t owned;
	uint32_t owner;
};

/// The per-frame record the host reads after each tick.
struct HostFrame {
	uint32_t version; ///< HostFrameRecordVersion
	uint32_t tick;
	uint32_t levelRevision; ///< changes with every new level mesh; 0 until the first
	uint8_t levelType;
	uint8_t levelNumber;
	uint8_t setLevelNumber;
	uint8_t padding0;
	const void *meshVertices;
	uint64_t meshVertexCount;
	const uint32_t *meshIndices;
	uint64_t meshIndexCount;
	const uint8_t *atlasPixels;
	uint32_t atlasWidth;
	uint32_t atlasHeight;
	float anchorX;
	float anchorHeight;
	float anchorZ;
	uint8_t cameraMode;
	uint8_t padding1[3];
	const HostEntity *entities;
	uint64_t entityCount;
	const HostLight *lights;
	uint64_t lightCount;
	uint32_t uiSerial;
	uint32_t uiWidth;
	uint32_t uiHeight;
	uint8_t padding2[4];
	const uint8_t *uiPixels; ///< RGBA, uiWidth x uiHeight x 4 bytes
	uint32_t uiDirtyX;
	uint32_t uiDirtyY;
	uint32_t uiDirtyWidth;
	uint32_t uiDirtyHeight;
	const HostSoundEvent *soundEvents;
	uint64_t soundEventCount;
	uint8_t soundsTaken;
	uint8_t padding3[7];
};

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

/// The host's copy of one gamepad action.
struct KeyBindingEntry {
	char name[128];     ///< translated display name, UTF-8, NUL-terminated
	uint32_t button;    ///< 0 = none
	uint32_t modifier;  ///< 0 = none
	uint32_t available; ///< 1 when the action can be used now
};

/// One key transition of `HostInputRecord`.
struct HostKeyEntry {
	int32_t key; ///< the window system's key code
	uint16_t modifiers;
	uint8_t pressed; ///< 1 pressed, 0 released
	uint8_t repeat;  ///< 1 auto-repeat
};

/// One frame of host input. The wheel words are read from contract 4, the option bits as
/// `HostInputOption*` say.
struct HostInputRecord {
	int32_t pointerX; ///< classic-screen pixels
	int32_t pointerY;
	uint32_t buttonsHeld;    ///< bit 0 left, 1 right, 2 middle
	uint32_t buttonsPressed; ///< since the last record
	uint32_t buttonsReleased;
	int32_t hoverTileX; ///< -1: over no world tile
	int32_t hoverTileY;
	uint32_t hoverTarget; ///< entity id, 0 none
	uint32_t keyCount;    ///< entries beyond 16 are ignored
	HostKeyEntry keys[16];
	char text[64];       ///< UTF-8, NUL-terminated unless it fills all 64 bytes
	uint32_t padButtons; ///< one bit per virtual gamepad button 0..20
	int16_t padAxes[6];
	uint8_t reserved[4];
	int32_t wheelX;
	int32_t wheelY;
	uint32_t options; ///< HostInputOption*
};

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

/// The camera options as the host shows them.
struct CameraOptions {
	float fieldOfView;      ///< degrees, 60..110
	float mouseSensitivity; ///< 1..20
	float distance;         ///< third-person distance in tiles, 0.8..6
	uint32_t style;         ///< 0 over the shoulder, 1 orbit chase
	uint32_t flags;         ///< CameraOptionFlag*
};

/// The host's look angles and movement axes of one frame.
struct LookInput {
	uint32_t flags; ///< LookInputFlag*
	float yaw;      ///< radians
	float pitch;
	float roll;  ///< passed on to the view code
	float axisX; ///< -1..1
	float axisY;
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

/// One placed mesh of the placement snapshot.
struct PlacementSnapshotEntry {
	uint32_t meshId; ///< the same mesh file has the same id for the whole run
	int32_t tileX;
	int32_t tileY;
	uint32_t objectLink; ///< 0 none, else 0x03000000 | (object index + 1)
	float matrix[16];    ///< mesh space to world space in tiles, column-major
	float boundsMin[3];
	float boundsMax[3];
	const char *meshPath;     ///< as the placement file gives it, with "/" separators
	const char *resolvedPath; ///< mapped onto the HD pack folder
};

/// One hero of the frame with a hero model file.
struct HeroModelEntry {
	uint32_t entityId;
	uint32_t kind; ///< 8
	const char *modelPath;
	const char *resolvedPath;
};

/// One hero class model file of the HD pack.
struct HostClassModel {
	int32_t key;      ///< the hero class (the `type` of the class's hero entities)
	int32_t flags;    ///< bit value 2: the pack is a free 3D pack
	const char *path; ///< the file, in the platform's form
};

/// The placed meshes, the placement files' lighting and the hero models of the current level.
struct PlacementSnapshot {
	uint32_t revision; ///< 0 when no game runs
	uint32_t placementCount;
	const PlacementSnapshotEntry *placements;
	uint32_t environmentFlags; ///< bit 0 ambient, 1 exposure, 2 moon direction, 3 moon strength
	float ambient;
	float exposure;
	float moonDirection[3];
	float moonStrength;
	uint32_t reserved0;
	const HeroModelEntry *heroModels;
	uint32_t heroModelCount;
	uint32_t reserved1;
};

/// Where one entity's classic sprite lies in the sprite atlas page.
struct HostAtlasSpriteQuad {
	uint32_t entityId;
	float x, y, width, height; ///< the sprite inside the page, without its border
	uint16_t spriteWidth, spriteHeight;
	uint16_t anchorX; ///< sprite width / 2
	uint16_t anchorY; ///< sprite height - 16, in 16-bit arithmetic
	uint32_t reserved;
};

/// The pose of a hero shown by a hero model: clip-name candidates, most specific first.
struct HostPlayerAnimation {
	uint32_t entityId;
	uint8_t looping; ///< 1 for standing and walking
	uint8_t padding[3];
	float progress;    ///< 0..1
	float actionPoint; ///< attack only: the action frame as a fraction of the animation; -1 otherwise
	uint8_t reserved[8];
	const char *names; ///< candidates separated by ";"
};

/// The timing of the local hero's melee swings for the host's first-person overlay (12 bytes); all 0 while
/// no game runs embedded.
struct ActionTiming {
	uint32_t sinceStart; ///< ms since the latest swing began (wrapping; counted from 0 before the first)
	uint32_t remaining;  ///< ms left of the hit window a landed hit of the swing opened, 0 when over
	uint32_t flags;      ///< bit 1: flips with every new swing; bit 0: the latest swing began at most 400 ms ago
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

/// The HD sprite frame of one shown entity: its cell in an HD sprite sheet (72 bytes).
struct HostHdSpriteFrame {
	uint32_t entityId;
	uint32_t sheetId;
	float cellX, cellY, cellWidth, cellHeight; ///< sheet pixels
	uint32_t sheetWidth, sheetHeight;          ///< cell size x columns, cell size x rows
	float anchorX, anchorY;                    ///< sheet pixels
	float scale;                               ///< sheet pixels per classic pixel
	float tint[4];
	uint8_t flags; ///< bit 2: the frame is drawn as a ghost
	uint8_t padding[3];
	const char *path; ///< the sheet's file, "hd/..." resolved against the HD pack folder
};

/// One image of the HD 2D frame's image table (40 bytes); the table only grows.
struct HdImageRecord {
	int32_t id;       ///< kind << 24 | (index & 0xFFFFFF)
	int32_t revision; ///< 1 when added, one more whenever the pack path, width or height change
	uint8_t kind;     ///< 0 HD sprite clip sheet, 1 HD tile page, 2 HD interface sheet
	uint8_t indexed;  ///< 1 for an indexed interface sheet (pixels are palette indices)
	uint16_t reserved0;
	int32_t width;
	int32_t height;
	int32_t reserved1;
	const char *filePath; ///< the pack path resolved against the HD pack folder; valid for the process
	const char *packPath; ///< "hd/..."; valid for the process
};

/// One draw of the HD 2D frame (96 bytes).
struct HdLayerRecord {
	int32_t imageId; ///< 0 for a fill
	uint8_t kind;    ///< 0 tile, 1 sprite, 2 interface, 3 fill
	uint8_t flags;   ///< 1 transparent tile; 2 shadow, 4 fullbright, 8 outline; 16 indexed sheet
	int16_t reserved;
	int32_t index;       ///< quad, sprite record or interface layer number in the frame
	int32_t translation; ///< colour translation table of an interface layer, else -1
	float source[4];     ///< x, y, width, height in the image
	float destination[4];
	int32_t clip[4];
	float light;
	float opacity;
	float tint[4];
	uint32_t colour; ///< R, G, B, A bytes: a sprite's outline or a fill's colour
	float extra;     ///< a sprite's baseline
};

/// A per-pixel map of the HD 2D frame and its area; all zero when unavailable.
struct HdMapRecord {
	const uint16_t *pixels;
	int32_t width;
	int32_t height;
	int32_t area[4]; ///< x, y, width, height
};

/// The HD 2D frame record of `HostGetHdFrame` (160 bytes), valid until the next tick.
struct HdFrameRecord {
	uint32_t serial;          ///< HD frames prepared so far
	uint32_t imageGeneration; ///< changes whenever an image record is added or changed
	const HdImageRecord *images;
	uint32_t imageCount;
	const HdLayerRecord *layers; ///< tiles, then sprites, then interface
	uint32_t layerCount;
	HdMapRecord tileMap;         ///< the tiles' per-pixel draw order
	HdMapRecord spriteMap;       ///< the sprites' occlusion mask
	HdMapRecord interfaceMap;    ///< the interface layers' owner map
	const uint8_t *palette;      ///< the shown palette, 256 x R, G, B, 255
	const uint8_t *translations; ///< translationCount x 256 bytes, or null
	uint32_t translationCount;
	float spriteScale;
};

/// The sprite atlas frame of `HostGetSpriteAtlasFrame`, valid until the next call.
struct HostSpriteAtlasFrame {
	uint32_t revision;
	uint32_t pageWidth;
	uint32_t pageHeight;
	int32_t dirtyX, dirtyY, dirtyWidth, dirtyHeight; ///< changed since the last call; all 0 when nothing did
	const uint8_t *pixels;
	const HostAtlasSpriteQuad *quads;
	uint32_t quadCount;
	const HostPlayerAnimation *animations;
	uint32_t animationCount;
};

/// Starts the core once per process; returns after its first frame. False with a reason in `HostLastError`.
bool HostInit(const HostInitConfig *config);
/// The text of the last `HostInit` failure, empty when none.
const char *HostLastError();
/// Once the game has ended (`HostTickResult::ended`): its exit status (0: a normal end).
int32_t HostGameExitStatus();
/// Once the game has ended: the fatal error that ended it after its first frame ("caption: message"),
/// empty when none. The host shows it; the embedded core shows no dialog of its own for it.
const char *HostGameEndError();
/// One lockstep step: the core runs until it presents its next frame. Also stores the result through `out`.
HostTickResult HostTick(int32_t elapsedMs, HostTickResult *out);
/// Stops the game thread (bounded) and releases the interface.
void HostShutdown();
/// Fills and returns the frame record.
const HostFrame *HostGetFrame();
/// The archive path of the sound behind an event id, or null.
const char *HostGetSoundPath(uint32_t id);
/// The host's GPU adapter name for the capability report; null counts as the empty name.
void HostSetAdapterName(const char *name);
/// Reads a file for the host's own use: an "hd/" or "hd\" path from the selected HD pack, any other as the
/// core finds its assets (override folders, archives). Copies its first min(capacity, size) bytes into the
/// buffer and returns its whole size. A null buffer or capacity 0 only asks for the size. 0 when the file
/// is missing, the path null or empty, or the read falls short; -1 when the file is 2 GiB or larger.
int32_t HostReadAsset(const char *path, void *buffer, uint32_t capacity);

// Host queries and setters.
/// The render mode (0 "3D world", 1 "Original graphics", 2 "HD 2D"); also stored through `mode` when given.
uint32_t HostGetRenderMode(uint32_t *mode);
/// Sets the render mode; a value above 2 is ignored. Before `HostInit` it is kept and applied at the start.
void HostSetRenderMode(const uint32_t *mode);
/// The selected HD pack folder, empty when none.
const char *HostGetHdPackDir();
/// An HD pack was selected.
bool HostHasHdPack();
/// The entity id of the nearest object of the type (-1: any closed door) that the local hero can walk to;
/// 0 when there is none or no game runs.
uint32_t HostFindNearestObject(int32_t objectType);
/// An HD pack is loaded and the "HD Graphics" option is on.
bool HostHdGraphicsEnabled();
/// Fills the melee swing timing of the local hero.
void HostGetActionTiming(ActionTiming *timing);
/// The local hero's name while a game runs embedded, else empty.
const char *HostGetHeroName();
/// The base name of the item in an active hero's hand (0 weapon, 1 shield), '_' for spaces; else empty.
const char *HostGetEquippedItemName(uint32_t entityId, uint32_t hand);
/// The column-major world-to-interface-pixel matrix (16 floats), or null to clear it.
void HostSetViewProjection(const float *matrix);
/// A door family's opening (0..3; width and height in thousandths of a tile, 0 for none).
void HostSetStairProfile(uint32_t kind, uint32_t run, uint32_t height);
/// Bit i: the host draws the i-th door type as a model (the level mesh is rebuilt when it changes).
void HostSetLevelMeshOption(uint8_t mask);
/// Not 0: the asset lookup serves the sequel-style hero art and voice files from its override folders.
void HostSetArtOverrideMode(uint8_t mode);
/// True: the HD sprites show the local hero with the host's picture of its 3D model; false: from the HD
/// sprite sheets.
void HostSetHdHeroSprites(bool on);
/// Not 0: the settings screen lists the virtual-reality settings and the settings file loads and saves
/// them. The host calls it once, before `HostInit`, with 0.
void HostSetXrActive(uint8_t active);
/// A modal error box with the title and the message, without a parent window; returns when it is
/// dismissed. The one entry that takes string objects: the host builds both and destroys them after.
void HostShowErrorBox(const std::string &title, const std::string &message);
/// Moves the text the core left for the host out (empty when none).
const char *HostTakeMessage();
/// The recording devices as a list the caller would own. The core lists none (the host finds the
/// devices itself), so the answer is always null.
const char *const *HostListMicrophones();
/// The host's side of the graphics capability report: "key=value" lines (window, display, upscaling, ray
/// tracing, GPU); the first 4096 of `length` bytes are kept until the next call. A null text clears it.
void HostSetGraphicsReport(const char *text, uint32_t length);
/// The graphics capability report of the current settings and the host's report, as one JSON object.
const char *HostGetGraphicsReportJson();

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

// Pending requests, applied by the core at its next event poll. Posting returns true when stored.
bool HostRequestMenuAction(uint32_t kind);
bool HostSetVolumePercent(uint32_t channel, int32_t percent);
/// The host draws the in-game menu itself.
void HostSetHostMenu(bool hostDrawsMenu);
bool HostGetShowFps(uint8_t *value);
bool HostSetPendingGameplayOption(uint32_t slot, uint8_t value);
bool HostGetHoverOutlines(uint8_t *on, int32_t *width);
bool HostSetPendingShowFps(uint8_t value);
bool HostSetPendingHoverOutlines(uint8_t on, int32_t width);
bool HostSetPendingUiScale(int32_t value);
/// The "UI Scale" option and the scale that fits the output.
bool HostGetUiScale(int32_t *option, int32_t *fitted);
uint32_t HostKeyBindingCount();
/// Copies one gamepad action binding; the size must be 140.
bool HostGetKeyBinding(uint32_t action, KeyBindingEntry *entry, uint32_t size);
bool HostRebindKey(uint32_t action, uint32_t button, uint32_t modifier);
bool HostPostSurvivorsChoice(int32_t offerToken, uint32_t kind, uint32_t offerIndex);

// Front end and Survivors.
/// Stores one command for the current front-end screen.
bool SubmitFrontendCommand(uint32_t screenSerial, uint32_t type, uint32_t index);
/// Copies the front-end state; the size must be 11,516.
bool CopyFrontendState(FrontendState *state, uint32_t size);
/// Copies the Survivors state: 3,392 bytes, or the contract-5 layout with 3,384.
bool HostGetSurvivorsUiState(void *state, uint32_t size);
/// Copies the Survivors run's shared numbers when the size is 120; false outside a Survivors run.
bool HostGetSurvivorsHunt(SurvivorsHuntStatus *status, uint32_t size);

// Camera and view options.
void HostGetCameraOptions(CameraOptions *options);
void HostSetCameraOptions(const CameraOptions *options);
void HostSetCameraMode(uint32_t mode);
/// Sets the third-person distance (tiles) and style.
void HostSetCameraZoom(float distance, int32_t style);
/// Look and pointer input, from contract 6.
void HostSubmitLook(const LookInput *look);

// Input.
/// Hands one frame of input to the core while a game runs and has not ended.
void HostSubmitInputChecked(const HostInputRecord *input);

// Host-drawn inventory and store panels.
/// Fills the snapshot; the size must be 161,456.
bool FillInteractionSnapshot(void *snapshot, uint32_t size);
/// One inventory or store command, refused unless the snapshot of that revision is still current.
bool ApplyInteractionCommand(uint32_t revision, uint32_t type, int32_t index, float x, float y, int32_t modifiers);
/// Bit 0: the host draws the inventory panel; bit 1: the store screens.
void HostSetNativePanels(uint32_t bits);
/// The placement snapshot, valid until the next call.
const PlacementSnapshot *HostGetPlacements();
/// The hero class model files the HD pack holds, one per class, with their number in `count`; valid
/// until the next call.
const HostClassModel *HostGetClassModels(uint32_t *count);
/// The sprite atlas page with its changes and the quads of the last frame record's entities, and the pose
/// of each hero of a class with an HD hero model; valid until the next call.
const HostSpriteAtlasFrame *HostGetSpriteAtlasFrame();
/// The HD sprite frames of the shown heroes, monsters and towners that have an HD sheet pose, while a
/// game runs with HD sprites on; `count` receives their number. Valid until the next call.
const HostHdSpriteFrame *HostGetHdSpriteFrames(uint32_t *count);
/// The HD 2D frame: its draw layers, the HD images they use, the per-pixel maps, the palette and the
/// colour translation tables. Valid until the next tick.
const HdFrameRecord *HostGetHdFrame();

/// An item's inventory picture as RGBA; returns width x height x 4, or 0.
uint32_t HostGetItemIcon(int32_t iconKey, uint8_t *pixels, uint32_t capacity, uint32_t *width, uint32_t *height);

/// The one-shot sound import of a process started only for it (never after `HostInit`): the remastered
/// sequel's sounds from `source` into sound packs in `output`, with the sound maps of `maps`; progress and
/// counts on standard output, problems on standard error. 0 success, 1 the import failed, 2 refused or a
/// sound map missing or empty.
int32_t HostImportV2Sounds(const char *source, const char *output, const char *maps);

} // extern "C"

/// The newest contract version: `HostInit` accepts 1 up to it, and the host passes it.
inline constexpr uint32_t HostCurrentContractVersion = 7;
/// `HostFrame::version`.
inline constexpr uint32_t HostFrameRecordVersion = 7;

/// Bits of `HostEntity::flags`: under the cursor; dead, broken or spent; hidden (not visible to the hero,
/// or no sprite); the local hero; replaced by a 3D placement; the local hero while the companion order
/// overlay shows; a hero record that is a hired companion.
inline constexpr uint8_t HostEntityFlagUnderCursor = 1 << 0;
inline constexpr uint8_t HostEntityFlagDead = 1 << 1;
inline constexpr uint8_t HostEntityFlagHidden = 1 << 2;
inline constexpr uint8_t HostEntityFlagLocalHero = 1 << 3;
inline constexpr uint8_t HostEntityFlagPlaced3D = 1 << 4;
inline constexpr uint8_t HostEntityFlagOrderOverlay = 1 << 5;
inline constexpr uint8_t HostEntityFlagCompanion = 1 << 6;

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

/// `HostInputRecord::options` and the contract version each needs.
inline constexpr uint32_t HostInputOptionOverHostUi = 1 << 0;        ///< from 4: no world hover this frame
inline constexpr uint32_t HostInputOptionToggleRun = 1 << 1;         ///< from 5
inline constexpr uint32_t HostInputOptionToggleFirstPerson = 1 << 2; ///< from 5
inline constexpr uint32_t HostInputOptionCycleCamera = 1 << 3;       ///< from 6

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

/// `CameraOptions::flags`.
inline constexpr uint32_t CameraOptionFlagHeadBob = 1 << 0;
inline constexpr uint32_t CameraOptionFlagFullBody = 1 << 1;
inline constexpr uint32_t CameraOptionFlagInvertY = 1 << 2;
inline constexpr uint32_t CameraOptionFlagWeapon = 1 << 3;
/// `LookInput::flags`.
inline constexpr uint32_t LookInputFlagAngles = 1 << 0;
inline constexpr uint32_t LookInputFlagPointerCaptured = 1 << 1;
inline constexpr uint32_t LookInputFlagInIsometric = 1 << 3;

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

static_assert(sizeof(HostInitConfig) == 24 && offsetof(HostInitConfig, argv) == 8 && offsetof(HostInitConfig, width) == 16);
static_assert(sizeof(HostTickResult) == 8 && offsetof(HostTickResult, awaitingWorld) == 7);
static_assert(sizeof(HostSoundEvent) == 20 && offsetof(HostSoundEvent, stop) == 16);
static_assert(sizeof(HostHdSpriteFrame) == 72 && offsetof(HostHdSpriteFrame, scale) == 40 && offsetof(HostHdSpriteFrame, flags) == 60 && offsetof(HostHdSpriteFrame, path) == 64);
static_assert(sizeof(HdImageRecord) == 40 && offsetof(HdImageRecord, width) == 12 && offsetof(HdImageRecord, filePath) == 24 && offsetof(HdImageRecord, packPath) == 32);
static_assert(sizeof(HdLayerRecord) == 96 && offsetof(HdLayerRecord, source) == 16 && offsetof(HdLayerRecord, clip) == 48 && offsetof(HdLayerRecord, light) == 64 && offsetof(HdLayerRecord, tint) == 72 && offsetof(HdLayerRecord, colour) == 88 && offsetof(HdLayerRecord, extra) == 92);
static_assert(sizeof(HdMapRecord) == 32 && offsetof(HdMapRecord, area) == 16);
static_assert(sizeof(HdFrameRecord) == 160 && offsetof(HdFrameRecord, images) == 8 && offsetof(HdFrameRecord, imageCount) == 16 && offsetof(HdFrameRecord, layers) == 24 && offsetof(HdFrameRecord, layerCount) == 32);
static_assert(offsetof(HdFrameRecord, tileMap) == 40 && offsetof(HdFrameRecord, spriteMap) == 72 && offsetof(HdFrameRecord, interfaceMap) == 104);
static_assert(offsetof(HdFrameRecord, palette) == 136 && offsetof(HdFrameRecord, translations) == 144 && offsetof(HdFrameRecord, translationCount) == 152 && offsetof(HdFrameRecord, spriteScale) == 156);
static_assert(sizeof(HostEntity) == 40 && offsetof(HostEntity, animation) == 28 && offsetof(HostEntity, frameProgress) == 36);
static_assert(sizeof(HostLight) == 24 && offsetof(HostLight, owned) == 19 && offsetof(HostLight, owner) == 20);
static_assert(sizeof(HostFrame) == 176);
static_assert(offsetof(HostFrame, levelType) == 12 && offsetof(HostFrame, meshVertices) == 16);
static_assert(offsetof(HostFrame, atlasPixels) == 48 && offsetof(HostFrame, anchorX) == 64);
static_assert(offsetof(HostFrame, cameraMode) == 76 && offsetof(HostFrame, entities) == 80);
static_assert(offsetof(HostFrame, lights) == 96 && offsetof(HostFrame, uiSerial) == 112);
static_assert(offsetof(HostFrame, uiPixels) == 128 && offsetof(HostFrame, uiDirtyX) == 136);
static_assert(offsetof(HostFrame, soundEvents) == 152 && offsetof(HostFrame, soundEventCount) == 160);
static_assert(offsetof(HostFrame, soundsTaken) == 168);

static_assert(sizeof(PlacementSnapshotEntry) == 120 && offsetof(PlacementSnapshotEntry, objectLink) == 12);
static_assert(offsetof(PlacementSnapshotEntry, matrix) == 16 && offsetof(PlacementSnapshotEntry, boundsMin) == 80);
static_assert(offsetof(PlacementSnapshotEntry, meshPath) == 104 && offsetof(PlacementSnapshotEntry, resolvedPath) == 112);
static_assert(sizeof(HeroModelEntry) == 24 && offsetof(HeroModelEntry, modelPath) == 8);
static_assert(sizeof(PlacementSnapshot) == 64 && offsetof(PlacementSnapshot, environmentFlags) == 16);
static_assert(offsetof(PlacementSnapshot, moonStrength) == 40 && offsetof(PlacementSnapshot, heroModels) == 48);
static_assert(offsetof(PlacementSnapshot, heroModelCount) == 56);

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
static_assert(sizeof(KeyBindingEntry) == 140 && offsetof(KeyBindingEntry, button) == 128 && offsetof(KeyBindingEntry, available) == 136);
static_assert(sizeof(HostKeyEntry) == 8 && offsetof(HostKeyEntry, modifiers) == 4 && offsetof(HostKeyEntry, repeat) == 7);
static_assert(sizeof(HostInputRecord) == 260 && offsetof(HostInputRecord, hoverTarget) == 28 && offsetof(HostInputRecord, keys) == 36);
static_assert(offsetof(HostInputRecord, text) == 164 && offsetof(HostInputRecord, padButtons) == 228);
static_assert(offsetof(HostInputRecord, padAxes) == 232 && offsetof(HostInputRecord, wheelX) == 248 && offsetof(HostInputRecord, options) == 256);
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
static_assert(sizeof(HostAtlasSpriteQuad) == 32 && sizeof(HostPlayerAnimation) == 32);
static_assert(offsetof(HostPlayerAnimation, progress) == 8 && offsetof(HostPlayerAnimation, names) == 24);
static_assert(offsetof(HostSpriteAtlasFrame, pixels) == 32 && offsetof(HostSpriteAtlasFrame, animations) == 56);
static_assert(sizeof(SurvivorsHunterStatus) == 24 && offsetof(SurvivorsHunterStatus, ledgerSequence) == 16);
static_assert(sizeof(SurvivorsHuntStatus) == 120 && offsetof(SurvivorsHuntStatus, hunters) == 24);
static_assert(sizeof(CameraOptions) == 20 && offsetof(CameraOptions, style) == 12 && offsetof(CameraOptions, flags) == 16);
static_assert(sizeof(ActionTiming) == 12 && offsetof(ActionTiming, flags) == 8);
static_assert(sizeof(HostHireling) == 20 && offsetof(HostHireling, seatStamp) == 8 && offsetof(HostHireling, orderX) == 16);
static_assert(sizeof(LookInput) == 24 && offsetof(LookInput, roll) == 12 && offsetof(LookInput, axisY) == 20);
static_assert(sizeof(SnapshotItemEntry) == 1056 && offsetof(SnapshotItemEntry, usable) == 28 && offsetof(SnapshotItemEntry, tooltip) == 32);
static_assert(sizeof(SnapshotStoreEntry) == 1056 && offsetof(SnapshotStoreEntry, textFlags) == 28 && offsetof(SnapshotStoreEntry, text) == 32);
static_assert(sizeof(InteractionSnapshot) == 161456 && offsetof(InteractionSnapshot, inventoryGrid) == 32);
static_assert(offsetof(InteractionSnapshot, slotRects) == 192 && offsetof(InteractionSnapshot, items) == 944);
static_assert(offsetof(InteractionSnapshot, storeLines) == 944 + 48 * 1056);
