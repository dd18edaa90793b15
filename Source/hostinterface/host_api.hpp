#pragma once
// The host interface: the C-linkage entry functions through which the host starts the core on its game
// thread, ticks it in lockstep, reads its frame record with the sound events, and stops it; and the
// fixed little-endian records they exchange.
//
// Every entry function runs on the host's thread while the game thread waits in the hand-off. Pointers
// the core returns point into its own memory: a C string stays valid until the next call of the same
// function (`HostLastError`: until the next `HostInit`), the frame record until the next `HostTick`.
//
// The constants of the contract (its version, the frame record's version, the entity flag bits) are
// defined here once, for the core and the host alike.
#include <cstddef>
#include <cstdint>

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
	uint32_t frames;          ///< game frames counted since the previous tick
	uint8_t ended;            ///< 1 when the game has ended or the core is not embedded
	uint8_t running;          ///< a game level runs with a live local player
	uint8_t renderModeChanged;
	uint8_t awaitingWorld;    ///< the game loop runs but this client waits for its first authoritative world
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

/// Starts the core once per process; returns after its first frame. False with a reason in `HostLastError`.
bool HostInit(const HostInitConfig *config);
/// The text of the last `HostInit` failure, empty when none.
const char *HostLastError();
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

static_assert(sizeof(HostInitConfig) == 24 && offsetof(HostInitConfig, argv) == 8 && offsetof(HostInitConfig, width) == 16);
static_assert(sizeof(HostTickResult) == 8 && offsetof(HostTickResult, awaitingWorld) == 7);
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
