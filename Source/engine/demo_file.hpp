#pragma once
// The demo file: a header (version, the hero's save number, the settings that shape the simulation; from
// version 6 also how the game started and the level seeds, from version 7 the view, camera mode and
// host-drawn panels it started with) and then one message per game-loop pass (a game tick or a rendering pass), per input event,
// per level transition and per act of the host on the core (version 7: its first-person look, the commands
// of its own inventory and store panels, its view changes), each stamped with the progress toward the next
// game tick. Files of versions 0 to 7 are read; version 7 is written.
//
// A replay reads the whole file when it starts: a header that ends early, a version above 7 or a message of
// an unknown type is refused there with the offset where the damage lies. A file that a recording did not
// close (a recording that was killed: its last message ends early, or a file of version 6 or later lacks the closing
// message) is replayed up to its last whole message, and the replay says so.
//
// A recording is written beside demo N under a name of its own and flushed at the end of every message; it
// replaces demo N when it is closed. One that a killed process left replaces demo N at the next start that
// reads or records demo N.
#include <cstddef>
#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvellian {

inline constexpr uint8_t DemoWrittenVersion = 7;
/// The level seeds a version 6 header holds: levels 0 (the town) to 24.
inline constexpr size_t DemoLevelSeedCount = 25;
inline constexpr uint8_t DemoFullTickProgress = 128;

enum class DemoMessageType : uint8_t {
	GameTick = 0,
	Rendering = 1,
	/// Version 6: a level transition starts; the events until its `LevelTransitionDone` came while it loaded.
	LevelTransition = 2,
	LevelTransitionDone = 3,
	/// Version 6: the recording was closed; the file's last message (a file without it was cut short).
	RecordingEnd = 4,
	QuitEvent = 8,
	MouseMotionEvent = 9,
	MouseButtonDownEvent = 10,
	MouseButtonUpEvent = 11,
	MouseWheelEvent = 12,
	KeyDownEvent = 13,
	KeyUpEvent = 14,
	/// Version 6: the host's pointer over its 3D view (the tile and entity it points at, its buttons).
	HostPointerEvent = 15,
	/// Version 7: the host's first-person look record as the core took it.
	HostLookEvent = 16,
	/// Version 7: a command of the host-drawn inventory or store panel that the core carried out.
	HostPanelEvent = 17,
	/// Version 7: the host changed the view, the camera mode or which panels it draws.
	HostViewEvent = 18,
	/// 64 + n: the game's custom event n (up to 255).
	MinCustomEvent = 64,
};

/// The payload of a `HostPointerEvent`: the host's hover tile and target, its pointer and the flags of the
/// host input record it came with (host_interface/host_input.hpp).
struct DemoPointer {
	int32_t tileX = 0;
	int32_t tileY = 0;
	uint32_t target = 0;
	int32_t x = 0;
	int32_t y = 0;
	uint16_t flags = 0;
	bool operator==(const DemoPointer &) const = default;
};

/// The payload of a `HostLookEvent`: the look record after the core sanitised it (first_person/first_person.hpp).
struct DemoLook {
	uint32_t flags = 0;
	float yaw = 0;
	float pitch = 0;
	float moveYaw = 0;
	float forward = 0;
	float right = 0;
	/// Equal bit for bit, as the file holds them (a NaN read from a file equals itself).
	bool operator==(const DemoLook &other) const;
};

/// The payload of a `HostPanelEvent`: the command's type, slot or line, point in the slot and modifiers
/// (`ApplyInteractionCommand` of host_interface/host_api.hpp).
struct DemoPanelCommand {
	uint8_t type = 0;
	int32_t index = 0;
	float x = 0;
	float y = 0;
	uint16_t modifiers = 0;
	/// Equal bit for bit, as `DemoLook`.
	bool operator==(const DemoPanelCommand &other) const;
};

/// What a `HostViewEvent` changes.
enum class DemoViewChange : uint8_t {
	RenderMode = 0,
	CameraMode = 1,
	NativePanels = 2,
};
struct DemoView {
	DemoViewChange change = DemoViewChange::RenderMode;
	uint8_t value = 0;
	bool operator==(const DemoView &) const = default;
};

/// One message. `x` holds the key code of the key messages; `pointer`, `look`, `panel` and `view` the payloads
/// of the host's messages.
struct DemoMessage {
	DemoMessageType type = DemoMessageType::GameTick;
	uint8_t progress = 0;
	uint32_t x = 0;
	uint16_t y = 0;
	uint16_t modifiers = 0;
	uint8_t button = 0;
	DemoPointer pointer {};
	DemoLook look {};
	DemoPanelCommand panel {};
	DemoView view {};
	bool operator==(const DemoMessage &) const = default;
};
/// The message is one of the host's acts of version 7 (look, panel command, view change).
[[nodiscard]] bool IsDemoHostAct(DemoMessageType type);

/// The settings of the header, in header order.
struct DemoSettings {
	uint16_t width = 0;
	uint16_t height = 0;
	bool runInTown = false;
	bool theoQuest = false;
	bool cowQuest = false;
	bool autoGoldPickup = false;
	bool autoElixirPickup = false;
	bool autoOilPickup = false;
	bool autoPickupInTown = false;
	bool autoEquipWeapons = false;
	bool autoEquipArmor = false;
	bool autoEquipHelms = false;
	bool autoEquipShields = false;
	bool autoEquipJewelry = false;
	bool randomizeQuests = false;
	bool showItemLabels = false;
	bool autoRefillBelt = false;
	bool disableCripplingShrines = false;
	uint8_t healPotionPickup = 0;
	uint8_t fullHealPotionPickup = 0;
	uint8_t manaPotionPickup = 0;
	uint8_t fullManaPotionPickup = 0;
	uint8_t rejuvenationPotionPickup = 0;
	uint8_t fullRejuvenationPotionPickup = 0;
	bool smoothMovement = false;
	bool operator==(const DemoSettings &) const = default;
};

struct DemoHeader {
	uint8_t version = DemoWrittenVersion;
	int32_t saveNumber = 0;
	DemoSettings settings;
	/// Version 6: the recorded game was a new one (else the hero's saved game was continued), and the level
	/// seeds when the game loop started.
	bool newGame = false;
	std::optional<std::array<uint32_t, DemoLevelSeedCount>> levelSeeds;
	/// Version 7: the host's render mode (0 the 3D view, 1 classic, 2 HD 2D), the "Camera Mode" option and
	/// the panels the host draws (bit 0 the inventory, bit 1 the store) when the game loop started.
	std::optional<uint8_t> renderMode;
	std::optional<uint8_t> cameraMode;
	std::optional<uint8_t> nativePanels;
};

/// Reads a demo file's bytes in order; a read past the end marks the reader cut.
class DemoReader {
public:
	explicit DemoReader(std::span<const uint8_t> bytes)
	    : bytes_(bytes)
	{
	}
	/// Reads `size` bytes into `buffer`, or, when fewer are left, zeroes the buffer, marks the reader cut and
	/// moves to the end.
	void ReadDemoBytes(void *buffer, size_t size);
	uint8_t ReadDemoU8();
	uint16_t ReadDemoU16();
	uint32_t ReadDemoU32();
	[[nodiscard]] bool AtEnd() const { return offset_ >= bytes_.size(); }
	[[nodiscard]] bool Cut() const { return cut_; }
	[[nodiscard]] size_t Offset() const { return offset_; }

private:
	std::span<const uint8_t> bytes_;
	size_t offset_ = 0;
	bool cut_ = false;
};

/// The header; the error names what is wrong and at which offset.
std::expected<DemoHeader, std::string> ReadDemoHeader(DemoReader &reader);
/// The next message of a file of `version`; nullopt at the end of the file between two messages.
std::expected<std::optional<DemoMessage>, std::string> ReadDemoMessage(DemoReader &reader, uint8_t version);

struct DemoFile {
	DemoHeader header;
	std::vector<DemoMessage> messages;
	/// Where the message starts that the end of the file cuts; none when the file ends between two messages.
	std::optional<size_t> cutAt;
	/// The recording was closed: a version 6 or 7 file ends with its `RecordingEnd` (not among the messages), an
	/// older one with a whole message.
	bool closed = true;
};
/// The whole file: its header and every whole message.
std::expected<DemoFile, std::string> ParseDemoFile(std::span<const uint8_t> bytes);

/// "demo_<number>.dmo" in the save folder.
std::string DemoFilePath(int32_t number);
/// Reads and parses demo `number` (after taking over a recording of it that a killed process left); the
/// error is the line to show: "Demo file not found", or "Demo file N is damaged: " with what is wrong and
/// where.
std::expected<DemoFile, std::string> LoadDemoFile(int32_t number);

/// A recording of demo N: written to "demo_<N>.dmo.<process id>.rec" beside demo N, every write flushed to
/// the file, and renamed over demo N by `Close` (flushed to storage first). Demo N stays as it was until then.
class DemoRecordingFile {
public:
	DemoRecordingFile() = default;
	DemoRecordingFile(const DemoRecordingFile &) = delete;
	DemoRecordingFile &operator=(const DemoRecordingFile &) = delete;
	/// Leaves the file beside demo N, as a kill would.
	~DemoRecordingFile();
	/// Creates the file; false (and a logged "Failed to open {} for writing") when it cannot.
	bool Open(int32_t number);
	[[nodiscard]] bool IsOpen() const { return file_ != nullptr; }
	/// Writes and flushes the bytes; false (and a logged "fwrite failed") when they could not all be written.
	bool Write(const std::vector<uint8_t> &bytes);
	/// Replaces demo N by the recording; false (logged) when that failed.
	bool Close();
	[[nodiscard]] const std::string &Path() const { return path_; }

private:
	std::FILE *file_ = nullptr;
	std::string path_;
	std::string target_;
};

/// Takes over the recordings of demo `number` that processes which are no longer running left beside it:
/// the newest that holds a whole header replaces demo N; the others are removed.
void AdoptLeftDemoRecordings(int32_t number);

/// The settings lines logged when a replay starts (names in header order).
std::string FormatDemoSettings(const DemoSettings &settings);

/// Appends the version 7 header (the level seeds, render mode, camera mode and panels written as 0 when the
/// header has none).
void AppendDemoHeader(std::vector<uint8_t> &out, const DemoHeader &header);
/// Appends the type and progress (one byte for a rendering pass below a whole tick).
void AppendDemoMessageHeader(std::vector<uint8_t> &out, DemoMessageType type, uint8_t progress);
/// Appends the whole message, header and payload.
void AppendDemoMessage(std::vector<uint8_t> &out, const DemoMessage &message);
/// Writes the bytes; false (and a logged "fwrite failed") when they could not all be written.
bool WriteDemoBytes(const std::vector<uint8_t> &bytes, std::FILE *file);

} // namespace morvellian
