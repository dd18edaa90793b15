#pragma once
// The demo file: a header (version, the hero's save number, the settings that shape the simulation) and
// then one message per game-loop pass (a game tick or a rendering pass) and per input event, each stamped
// with the progress toward the next game tick. Files of versions 0 to 5 are read; version 5 is written.
//
// A replay reads the whole file when it starts: a header that ends early, a version above 5, a message
// that ends early or of an unknown type is refused there with the offset where the damage lies, so a
// replay never runs on part of a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvellian {

inline constexpr uint8_t DemoWrittenVersion = 5;
inline constexpr uint8_t DemoFullTickProgress = 128;

enum class DemoMessageType : uint8_t {
	GameTick = 0,
	Rendering = 1,
	QuitEvent = 8,
	MouseMotionEvent = 9,
	MouseButtonDownEvent = 10,
	MouseButtonUpEvent = 11,
	MouseWheelEvent = 12,
	KeyDownEvent = 13,
	KeyUpEvent = 14,
	/// 64 + n: the game's custom event n (up to 255).
	MinCustomEvent = 64,
};

/// One message. `x` holds the key code of the key messages.
struct DemoMessage {
	DemoMessageType type = DemoMessageType::GameTick;
	uint8_t progress = 0;
	uint32_t x = 0;
	uint16_t y = 0;
	uint16_t modifiers = 0;
	uint8_t button = 0;
	bool operator==(const DemoMessage &) const = default;
};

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
};
/// The whole file: its header and every message.
std::expected<DemoFile, std::string> ParseDemoFile(std::span<const uint8_t> bytes);

/// "demo_<number>.dmo" in the save folder.
std::string DemoFilePath(int32_t number);
/// Reads and parses demo `number`; the error is the line to show: "Demo file not found", or "Demo file N is
/// damaged: " with what is wrong and where.
std::expected<DemoFile, std::string> LoadDemoFile(int32_t number);

/// The settings lines logged when a replay starts (names in header order).
std::string FormatDemoSettings(const DemoSettings &settings);

/// Appends the version 5 header.
void AppendDemoHeader(std::vector<uint8_t> &out, int32_t saveNumber, const DemoSettings &settings);
/// Appends the type and progress (one byte for a rendering pass below a whole tick).
void AppendDemoMessageHeader(std::vector<uint8_t> &out, DemoMessageType type, uint8_t progress);
/// Appends the whole message, header and payload.
void AppendDemoMessage(std::vector<uint8_t> &out, const DemoMessage &message);
/// Writes the bytes; false (and a logged "fwrite failed") when they could not all be written.
bool WriteDemoBytes(const std::vector<uint8_t> &bytes, std::FILE *file);

} // namespace morvellian
