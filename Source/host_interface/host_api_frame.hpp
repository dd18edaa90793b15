#pragma once
// The host interface's frame records: the per-tick frame with its entities, lights and sound events, the
// placed meshes and hero models, the sprite atlas page, the HD sprite frames and the HD 2D frame record.
#include <cstddef>
#include <cstdint>

extern "C" {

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

/// Fills and returns the frame record.
const HostFrame *HostGetFrame();
/// The archive path of the sound behind an event id, or null.
const char *HostGetSoundPath(uint32_t id);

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

} // extern "C"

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

static_assert(sizeof(HostSoundEvent) == 20 && offsetof(HostSoundEvent, stop) == 16);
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

static_assert(sizeof(HostHdSpriteFrame) == 72 && offsetof(HostHdSpriteFrame, scale) == 40 && offsetof(HostHdSpriteFrame, flags) == 60 && offsetof(HostHdSpriteFrame, path) == 64);
static_assert(sizeof(HdImageRecord) == 40 && offsetof(HdImageRecord, width) == 12 && offsetof(HdImageRecord, filePath) == 24 && offsetof(HdImageRecord, packPath) == 32);
static_assert(sizeof(HdLayerRecord) == 96 && offsetof(HdLayerRecord, source) == 16 && offsetof(HdLayerRecord, clip) == 48 && offsetof(HdLayerRecord, light) == 64 && offsetof(HdLayerRecord, tint) == 72 && offsetof(HdLayerRecord, colour) == 88 && offsetof(HdLayerRecord, extra) == 92);
static_assert(sizeof(HdMapRecord) == 32 && offsetof(HdMapRecord, area) == 16);
static_assert(sizeof(HdFrameRecord) == 160 && offsetof(HdFrameRecord, images) == 8 && offsetof(HdFrameRecord, imageCount) == 16 && offsetof(HdFrameRecord, layers) == 24 && offsetof(HdFrameRecord, layerCount) == 32);
static_assert(offsetof(HdFrameRecord, tileMap) == 40 && offsetof(HdFrameRecord, spriteMap) == 72 && offsetof(HdFrameRecord, interfaceMap) == 104);
static_assert(offsetof(HdFrameRecord, palette) == 136 && offsetof(HdFrameRecord, translations) == 144 && offsetof(HdFrameRecord, translationCount) == 152 && offsetof(HdFrameRecord, spriteScale) == 156);
static_assert(sizeof(HostAtlasSpriteQuad) == 32 && sizeof(HostPlayerAnimation) == 32);
static_assert(offsetof(HostPlayerAnimation, progress) == 8 && offsetof(HostPlayerAnimation, names) == 24);
static_assert(offsetof(HostSpriteAtlasFrame, pixels) == 32 && offsetof(HostSpriteAtlasFrame, animations) == 56);
