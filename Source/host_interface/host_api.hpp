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
// defined once, for the core and the host alike, beside the records they belong to; this header brings
// in every part of the interface.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host_interface/host_api_frame.hpp"
#include "host_interface/host_api_input.hpp"
#include "host_interface/host_api_screens.hpp"
#include "host_interface/host_api_status.hpp"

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

/// The timing of the local hero's melee swings for the host's first-person overlay (12 bytes); all 0 while
/// no game runs embedded.
struct ActionTiming {
	uint32_t sinceStart; ///< ms since the latest swing began (wrapping; counted from 0 before the first)
	uint32_t remaining;  ///< ms left of the hit window a landed hit of the swing opened, 0 when over
	uint32_t flags;      ///< bit 1: flips with every new swing; bit 0: the latest swing began at most 400 ms ago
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

/// The one-shot sound import of a process started only for it (never after `HostInit`): the remastered
/// sequel's sounds from `source` into sound packs in `output`, with the sound maps of `maps`; progress and
/// counts on standard output, problems on standard error. 0 success, 1 the import failed, 2 refused or a
/// sound map missing or empty.
int32_t HostImportV2Sounds(const char *source, const char *output, const char *maps);

} // extern "C"

/// The newest contract version: `HostInit` accepts 1 up to it, and the host passes it.
inline constexpr uint32_t HostCurrentContractVersion = 7;

static_assert(sizeof(HostInitConfig) == 24 && offsetof(HostInitConfig, argv) == 8 && offsetof(HostInitConfig, width) == 16);
static_assert(sizeof(HostTickResult) == 8 && offsetof(HostTickResult, awaitingWorld) == 7);
static_assert(sizeof(ActionTiming) == 12 && offsetof(ActionTiming, flags) == 8);
