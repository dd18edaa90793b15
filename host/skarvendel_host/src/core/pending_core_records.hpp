#pragma once
// The host interface's records and entry functions that the host reads but hostinterface/host_api.hpp
// does not declare yet. When host_api.hpp gains them, this header is replaced by its declarations and
// the host's stand-ins of the missing entries (pending_core_entries.cpp) go away with it.
//
// Layouts are the core's: little-endian, natural alignment; the static_asserts below pin every offset
// the host reads.
#include <cstddef>
#include <cstdint>

#include "hostinterface/host_api.hpp"

extern "C" {

/// One key transition of the input record.
struct HostKeyEntry {
  uint32_t sdlKey;     ///< SDL key code
  uint16_t modifiers;  ///< SDL modifier bits held in that frame
  uint8_t down;        ///< 1 pressed, 0 released
  uint8_t repeat;      ///< 1 for an auto-repeat
};

/// One frame of the host's input for `HostSubmitInputChecked`.
struct HostInputRecord {
  int32_t pointerX;  ///< classic-interface pixels
  int32_t pointerY;
  uint32_t buttonsHeld;      ///< bit 0 left, bit 1 right, bit 2 middle
  uint32_t buttonsPressed;   ///< since the last record
  uint32_t buttonsReleased;  ///< since the last record
  int32_t hoverX;            ///< hover tile, -1 when none
  int32_t hoverY;
  uint32_t hoverEntity;      ///< core entity id under the pointer, 0 when none
  uint32_t keyCount;         ///< entries used, at most 16
  HostKeyEntry keys[16];
  char text[64];             ///< UTF-8, NUL-terminated
  uint32_t padButtons;       ///< bit n = SDL game-controller button n
  int16_t padAxes[6];        ///< left x, left y, right x, right y, left trigger, right trigger
  uint8_t reserved0[4];
  int32_t wheelX;
  int32_t wheelY;
  uint32_t options;          ///< bit 0 no host hover, 1 toggle run, 2 toggle camera view, 3 cycle it, 4 window focused
  uint8_t reserved1[4];
};

/// The host's look angles and move axes for `HostSubmitLook`.
struct LookInput {
  uint32_t flags;  ///< bit 0 host drives view and axes, 1 mouse-look, 2 third-person use, 3 apply in the classic view
  float yaw;
  float pitch;
  float angle;
  float axisX;
  float axisY;
};

/// One image of the HD 2D frame's table.
struct HostHdImageRecord {
  int32_t id;
  int32_t revision;
  uint8_t kind;     ///< 0 sprite clip sheet, 1 tile page, 2 interface sheet
  uint8_t indexed;  ///< 1 when the pixels are palette indices
  uint16_t reserved0;
  int32_t width;
  int32_t height;
  int32_t reserved1;
  const char *filePath;
  const char *packPath;
};

/// One draw of the HD 2D frame.
struct HostHdLayerRecord {
  int32_t imageId;
  uint8_t kind;  ///< 0 tile, 1 sprite, 2 interface, 3 fill
  uint8_t flags;
  int16_t reserved;
  int32_t index;
  int32_t translation;
  float source[4];
  float destination[4];
  int32_t clip[4];
  float light;
  float opacity;
  float tint[4];
  uint32_t colour;
  float extra;
};

/// A per-pixel map of the HD 2D frame: 16-bit values, width x height, and its area.
struct HostHdMap {
  const uint16_t *pixels;
  uint32_t width;
  uint32_t height;
  int32_t area[4];  ///< x, y, width, height
};

/// The HD 2D frame record of `HostGetHdFrame`, valid until the next tick.
struct HostHdFrame {
  uint32_t serial;
  uint32_t imageGeneration;
  const HostHdImageRecord *images;
  uint32_t imageCount;
  const HostHdLayerRecord *layers;
  uint32_t layerCount;
  HostHdMap tileMap;
  HostHdMap spriteMap;
  HostHdMap interfaceMap;
  const uint8_t *palette;       ///< 256 RGBA entries, or null
  const uint8_t *translations;  ///< translationCount x 256 bytes, or null
  uint32_t translationCount;
  float spriteScale;
};

/// Where one entity's classic sprite lies in the sprite atlas page.
struct HostAtlasSpriteQuad {
  uint32_t entityId;
  float x, y, width, height;
  uint16_t spriteWidth, spriteHeight;
  uint16_t anchorX, anchorY;
  uint32_t reserved;
};

/// The pose of a hero shown by a hero model: clip-name candidates, most specific first.
struct HostPlayerAnimation {
  uint32_t entityId;
  uint8_t looping;  ///< 1 for standing and walking
  uint8_t padding[3];
  float progress;   ///< 0..1
  float actionPoint;
  uint8_t reserved[8];
  const char *names;  ///< candidates separated by ";", or null
};

/// The sprite atlas frame of `HostGetSpriteAtlasFrame`, valid until the next call.
struct HostSpriteAtlasFrame {
  uint32_t revision;
  uint32_t pageWidth;
  uint32_t pageHeight;
  int32_t dirtyX, dirtyY, dirtyWidth, dirtyHeight;
  const uint8_t *pixels;
  const HostAtlasSpriteQuad *quads;
  uint32_t quadCount;
  const HostPlayerAnimation *animations;
  uint32_t animationCount;
};

/// Copies the Survivors interface record: `size` 3,392 (record version 6) or 3,384 (version 5).
bool HostGetSurvivorsUiState(void *destination, uint32_t size);
/// Copies the front-end record (`size` exactly 11,516); true when its version is 1.
bool CopyFrontendState(void *destination, uint32_t size);
/// One front-end command quoting the record's revision; true when the core took it.
bool SubmitFrontendCommand(uint32_t revision, uint32_t type, uint32_t index);

/// Hands one frame of input to the core while a game runs.
void HostSubmitInputChecked(const HostInputRecord *record);
/// The host's look record.
void HostSubmitLook(const LookInput *look);
/// The third-person zoom distance and view mode (1 = alternate view).
void HostSetCameraZoom(float distance, int32_t mode);
/// The column-major world-to-interface-pixel matrix, or null to clear it.
void HostSetViewProjection(const float *matrix);
/// The render mode: 0 the 3D world, 1 classic, 2 HD 2D; also stored through `mode`.
uint32_t HostGetRenderMode(uint32_t *mode);

const HostHdFrame *HostGetHdFrame();
const HostSpriteAtlasFrame *HostGetSpriteAtlasFrame();
/// Copies the info text cut to capacity - 1 bytes; returns its colour flags.
int32_t HostGetInfoString(char *buffer, uint32_t capacity);
/// Moves the core's pending message (a text for the clipboard) out; empty when none.
const char *HostTakeMessage();
const char *HostGetHeroName();
const char *HostGetHdPackDir();
/// The base name of the item in a hero's hand (0 weapon, 1 shield), or null or empty.
const char *HostGetEquippedItemName(uint32_t entityId, uint32_t hand);
/// An item's picture: stores width and height, returns width x height x 4 and fills the buffer when it
/// is large enough; 0 for an unknown key.
uint32_t HostGetItemIcon(int32_t key, uint8_t *pixels, uint32_t capacity, uint32_t *width, uint32_t *height);

}  // extern "C"

/// Sizes of the records the host copies into buffers of its own.
inline constexpr uint32_t SurvivorsUiStateSize = 3392;        // record version 6
inline constexpr uint32_t SurvivorsUiStateSizeVersion5 = 3384;
inline constexpr uint32_t FrontendStateSize = 11516;

/// The frame record's level revision at offset 8: changes with every new level, 0 before the first.
inline uint32_t HostFrameLevelRevision(const HostFrame &frame) { return frame.reserved; }

static_assert(sizeof(HostKeyEntry) == 8 && offsetof(HostKeyEntry, down) == 6);
static_assert(sizeof(HostInputRecord) == 264);
static_assert(offsetof(HostInputRecord, hoverEntity) == 28 && offsetof(HostInputRecord, keys) == 36);
static_assert(offsetof(HostInputRecord, text) == 164 && offsetof(HostInputRecord, padButtons) == 228);
static_assert(offsetof(HostInputRecord, padAxes) == 232 && offsetof(HostInputRecord, wheelX) == 248);
static_assert(offsetof(HostInputRecord, options) == 256);
static_assert(sizeof(LookInput) == 24 && offsetof(LookInput, axisY) == 20);
static_assert(sizeof(HostHdImageRecord) == 40 && offsetof(HostHdImageRecord, filePath) == 24);
static_assert(sizeof(HostHdLayerRecord) == 96 && offsetof(HostHdLayerRecord, light) == 64);
static_assert(sizeof(HostHdFrame) == 160);
static_assert(offsetof(HostHdFrame, images) == 8 && offsetof(HostHdFrame, layers) == 24);
static_assert(offsetof(HostHdFrame, tileMap) == 40 && offsetof(HostHdFrame, spriteMap) == 72);
static_assert(offsetof(HostHdFrame, interfaceMap) == 104 && offsetof(HostHdFrame, palette) == 136);
static_assert(offsetof(HostHdFrame, translationCount) == 152 && offsetof(HostHdFrame, spriteScale) == 156);
static_assert(sizeof(HostAtlasSpriteQuad) == 32 && sizeof(HostPlayerAnimation) == 32);
static_assert(offsetof(HostPlayerAnimation, progress) == 8 && offsetof(HostPlayerAnimation, names) == 24);
static_assert(offsetof(HostSpriteAtlasFrame, pixels) == 32 && offsetof(HostSpriteAtlasFrame, animations) == 56);
