/*
 * Reads, writes and stores demo recordings: a header, then messages made of a type, a progress
 * value and a payload that depends on the type. Loading first adopts recordings left by ended
 * processes, then decodes the whole file from memory through a DemoReader, which stays cut once a
 * read has run past the end. The append functions build the same layout in a byte vector, and
 * DemoRecordingFile writes such vectors under a temporary name that becomes the demo's name on
 * Close. Reading and appending mirror each other field by field, so the two must change together.
 */
#include "engine/demo_file.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "utils/atomic_file.hpp"
#include "utils/durable_file.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

/// The settings part's layout of a version: version 0 has only the resolution, 1 to 3 stop before "Smooth
/// Movement", 4 has two bytes before it that are skipped; 5 and later as 4 without them.
void ReadDemoSettings(DemoReader &reader, uint8_t version, DemoSettings &settings)
{
	settings.width = reader.ReadDemoU16();
	settings.height = reader.ReadDemoU16();
	// A version 0 file goes straight on to its first message, so the other settings keep the
	// values the caller passed in.
	if (version == 0)
		return;
	// The order of these lists is the file's format, and WriteDemoSettings lists the same fields
	// in the same order. Swapping two entries here would silently exchange two settings.
	bool *const firstFlags[] = { &settings.runInTown, &settings.theoQuest, &settings.cowQuest, &settings.autoGoldPickup,
		&settings.autoElixirPickup, &settings.autoOilPickup, &settings.autoPickupInTown };
	for (bool *flag : firstFlags)
		*flag = reader.ReadDemoU8() != 0;
	(void)reader.ReadDemoU8(); // reserved
	bool *const secondFlags[] = { &settings.autoEquipWeapons, &settings.autoEquipArmor, &settings.autoEquipHelms, &settings.autoEquipShields,
		&settings.autoEquipJewelry, &settings.randomizeQuests, &settings.showItemLabels, &settings.autoRefillBelt,
		&settings.disableCripplingShrines };
	for (bool *flag : secondFlags)
		*flag = reader.ReadDemoU8() != 0;
	uint8_t *const counts[] = { &settings.healPotionPickup, &settings.fullHealPotionPickup, &settings.manaPotionPickup,
		&settings.fullManaPotionPickup, &settings.rejuvenationPotionPickup, &settings.fullRejuvenationPotionPickup };
	for (uint8_t *count : counts)
		*count = reader.ReadDemoU8();
	if (version < 4)
		return;
	if (version == 4)
		(void)reader.ReadDemoU16();
	settings.smoothMovement = reader.ReadDemoU8() != 0;
}

/// The type byte of a version 0 or 1 event, mapped from its SDL event type (low 16 bits only).
std::optional<uint8_t> MapLegacyEventType(uint32_t sdlType)
{
	const uint32_t low = sdlType & 0xFFFF;
	switch (low) {
	case 0x100: return static_cast<uint8_t>(DemoMessageType::QuitEvent);
	case 0x300: return static_cast<uint8_t>(DemoMessageType::KeyDownEvent);
	case 0x301: return static_cast<uint8_t>(DemoMessageType::KeyUpEvent);
	case 0x400: return static_cast<uint8_t>(DemoMessageType::MouseMotionEvent);
	case 0x401: return static_cast<uint8_t>(DemoMessageType::MouseButtonDownEvent);
	case 0x402: return static_cast<uint8_t>(DemoMessageType::MouseButtonUpEvent);
	case 0x403: return static_cast<uint8_t>(DemoMessageType::MouseWheelEvent);
	default: break;
	}
	// SDL's user events start at 0x8000. They become 64 plus their low byte, so 0x8002 gives 66.
	if (low >= 0x8000)
		return static_cast<uint8_t>((low & 0xFF) + 64);
	return std::nullopt;
}

/// The whole file, or none when it cannot be opened; false when reading it failed.
bool ReadDemoFileBytes(const std::string &path, std::optional<std::vector<uint8_t>> &bytes)
{
	bytes.reset();
	std::FILE *file = OpenFileUtf8(path.c_str(), "rb");
	// Failing to open is not a read error: `bytes` stays without a value, which LoadDemoFile
	// reports as a file not found.
	if (file == nullptr)
		return true;
	std::vector<uint8_t> read;
	uint8_t buffer[4096];
	for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
		read.insert(read.end(), buffer, buffer + n);
	// fread returns 0 both at the end of the file and on an error. Only ferror tells them apart,
	// and it has to be asked before the file is closed.
	const bool failed = std::ferror(file) != 0;
	std::fclose(file);
	if (failed)
		return false;
	bytes = std::move(read);
	return true;
}

/// "demo_<number>.dmo." and, after it, the recording's process id and ".rec".
std::string RecordingNamePrefix(int32_t number)
{
	return "demo_" + std::to_string(number) + ".dmo.";
}
constexpr std::string_view RecordingSuffix = ".rec";

/// The process id in the name of a recording of demo `number`, or 0 when the name is not one.
long RecordingOwner(std::string_view name, int32_t number)
{
	// For demo 3 the name "demo_3.dmo.1234.rec" gives 1234.
	const std::string prefix = RecordingNamePrefix(number);
	if (!name.starts_with(prefix) || !name.ends_with(RecordingSuffix))
		return 0;
	const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - RecordingSuffix.size());
	// Plain digits only: a sign, a space or any other text between prefix and suffix makes the
	// name foreign, and the 0 returned tells the caller to leave that file alone.
	if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string_view::npos)
		return 0;
	return std::stol(std::string(digits));
}

// Low byte first, whatever the byte order of the machine: 640 (0x0280) is stored as 0x80, 0x02.
void AppendU16(std::vector<uint8_t> &out, uint16_t value)
{
	out.push_back(static_cast<uint8_t>(value));
	out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(std::vector<uint8_t> &out, uint32_t value)
{
	AppendU16(out, static_cast<uint16_t>(value));
	AppendU16(out, static_cast<uint16_t>(value >> 16));
}

/// Floats are stored as their IEEE bits, so that a replay gets the recorded value exactly.
void AppendFloat(std::vector<uint8_t> &out, float value)
{
	AppendU32(out, std::bit_cast<uint32_t>(value));
}

float ReadDemoFloat(DemoReader &reader)
{
	return std::bit_cast<float>(reader.ReadDemoU32());
}

} // namespace

// All reads end up here. A read that does not fit delivers none of the remaining bytes: with 3
// bytes left, a 4-byte read yields zeros, moves to the end and marks the reader as cut. The mark
// is never taken back here, so later reads yield zeros too and a caller may check once after many
// reads.
void DemoReader::ReadDemoBytes(void *buffer, size_t size)
{
	// Comparing with what is left, instead of adding `size` to the offset, cannot overflow,
	// because the offset never passes the end.
	if (cut_ || bytes_.size() - offset_ < size) {
		cut_ = true;
		offset_ = bytes_.size();
		std::memset(buffer, 0, size);
		return;
	}
	std::memcpy(buffer, bytes_.data() + offset_, size);
	offset_ += size;
}

uint8_t DemoReader::ReadDemoU8()
{
	uint8_t value;
	ReadDemoBytes(&value, 1);
	return value;
}

uint16_t DemoReader::ReadDemoU16()
{
	uint8_t bytes[2];
	ReadDemoBytes(bytes, sizeof(bytes));
	return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t DemoReader::ReadDemoU32()
{
	uint8_t bytes[4];
	ReadDemoBytes(bytes, sizeof(bytes));
	// Each byte is widened to unsigned before the shift: a last byte of 0x80 or more, shifted by
	// 24 as an int, would reach the sign bit.
	return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16
	    | static_cast<uint32_t>(bytes[3]) << 24;
}

std::expected<DemoHeader, std::string> ReadDemoHeader(DemoReader &reader)
{
	DemoHeader header;
	header.version = reader.ReadDemoU8();
	// Tested before the version is looked at, because a cut read yields 0 and that is a valid
	// version. An empty file ends here.
	if (reader.Cut())
		return std::unexpected("the header ends at offset 0");
	// A newer version has to be refused before anything else is read, as its layout is not known
	// here.
	if (header.version > DemoWrittenVersion)
		return std::unexpected(fmt::format("unsupported version {} at offset 0", header.version));
	header.saveNumber = static_cast<int32_t>(reader.ReadDemoU32());
	ReadDemoSettings(reader, header.version, header.settings);
	// What an older file lacks stays unset in the header, so a caller can tell a missing seed
	// table or mode from one that holds zeros.
	if (header.version >= 6) {
		// Only the lowest bit counts; the other seven are ignored.
		header.newGame = (reader.ReadDemoU8() & 1) != 0;
		std::array<uint32_t, DemoLevelSeedCount> seeds;
		for (uint32_t &seed : seeds)
			seed = reader.ReadDemoU32();
		header.levelSeeds = seeds;
	}
	if (header.version >= 7) {
		header.renderMode = reader.ReadDemoU8();
		header.cameraMode = reader.ReadDemoU8();
		header.nativePanels = reader.ReadDemoU8();
	}
	// One test covers every read since the version byte, because the cut mark stays set. A cut
	// header is an error, unlike a cut message, which ParseDemoFile tolerates.
	if (reader.Cut())
		return std::unexpected(fmt::format("the header ends at offset {}", reader.Offset()));
	return header;
}

// Returns no message at a clean end of the data, an error for a message that is cut or unknown,
// and otherwise the decoded message. Errors name the offset where the message starts.
std::expected<std::optional<DemoMessage>, std::string> ReadDemoMessage(DemoReader &reader, uint8_t version)
{
	if (reader.AtEnd())
		return std::nullopt;
	const size_t start = reader.Offset();
	const bool legacy = version < 2;
	const uint32_t code = legacy ? reader.ReadDemoU32() : reader.ReadDemoU8();
	DemoMessage message;
	// Bit 7 marks the short form of a rendering message, which holds the progress in its low 7
	// bits: 0x85 is rendering at progress 5, with nothing after it.
	if ((code & 0x80) != 0) {
		message.type = DemoMessageType::Rendering;
		message.progress = code & 0x7F;
	} else {
		message.progress = reader.ReadDemoU8();
		uint32_t type = code & 0xFF;
		// In versions 0 and 1 the types 0 and 1 are used as they stand. Any higher one is followed
		// by a 32-bit SDL event type, which decides the real type.
		if (legacy && type > 1) {
			const uint32_t sdlType = reader.ReadDemoU32();
			const std::optional<uint8_t> mapped = MapLegacyEventType(sdlType);
			if (!reader.Cut() && !mapped)
				return std::unexpected(fmt::format("unknown event {} at offset {}", sdlType, start));
			// The fallback 0 is reached only when the reader is cut. Whatever is decoded from it
			// is discarded by the cut test at the end.
			type = mapped.value_or(0);
		}
		message.type = static_cast<DemoMessageType>(type);
		switch (message.type) {
		case DemoMessageType::GameTick:
		case DemoMessageType::Rendering:
		case DemoMessageType::QuitEvent:
			break;
		case DemoMessageType::LevelTransition:
		case DemoMessageType::LevelTransitionDone:
		case DemoMessageType::RecordingEnd:
			// The version checks keep a damaged older file from being read as messages its version
			// never had, which would shift every message after it.
			if (version < 6)
				return std::unexpected(fmt::format("unknown message type {} at offset {}", type, start));
			break;
		case DemoMessageType::HostPointerEvent:
			if (version < 6)
				return std::unexpected(fmt::format("unknown message type {} at offset {}", type, start));
			message.pointer.tileX = static_cast<int32_t>(reader.ReadDemoU32());
			message.pointer.tileY = static_cast<int32_t>(reader.ReadDemoU32());
			message.pointer.target = reader.ReadDemoU32();
			message.pointer.x = static_cast<int32_t>(reader.ReadDemoU32());
			message.pointer.y = static_cast<int32_t>(reader.ReadDemoU32());
			message.pointer.flags = reader.ReadDemoU16();
			break;
		case DemoMessageType::HostLookEvent:
			if (version < 7)
				return std::unexpected(fmt::format("unknown message type {} at offset {}", type, start));
			message.look.flags = reader.ReadDemoU32();
			// This is the file order of the five floats; AppendDemoMessage writes them in the same
			// sequence.
			for (float DemoLook::*angle : { &DemoLook::yaw, &DemoLook::pitch, &DemoLook::moveYaw, &DemoLook::forward, &DemoLook::right })
				message.look.*angle = ReadDemoFloat(reader);
			break;
		case DemoMessageType::HostPanelEvent:
			if (version < 7)
				return std::unexpected(fmt::format("unknown message type {} at offset {}", type, start));
			message.panel.type = reader.ReadDemoU8();
			message.panel.index = static_cast<int32_t>(reader.ReadDemoU32());
			message.panel.x = ReadDemoFloat(reader);
			message.panel.y = ReadDemoFloat(reader);
			message.panel.modifiers = reader.ReadDemoU16();
			break;
		case DemoMessageType::HostViewEvent: {
			if (version < 7)
				return std::unexpected(fmt::format("unknown message type {} at offset {}", type, start));
			const uint8_t change = reader.ReadDemoU8();
			// The value is checked before the cast, so `view.change` never holds a number above
			// the last change accepted here. A cut reader is left to the final test, which reports
			// the cut instead.
			if (!reader.Cut() && change > static_cast<uint8_t>(DemoViewChange::NativePanels))
				return std::unexpected(fmt::format("unknown view change {} at offset {}", change, start));
			message.view.change = static_cast<DemoViewChange>(change);
			message.view.value = reader.ReadDemoU8();
			break;
		}
		case DemoMessageType::MouseMotionEvent:
			message.x = reader.ReadDemoU16();
			message.y = reader.ReadDemoU16();
			break;
		case DemoMessageType::MouseButtonDownEvent:
		case DemoMessageType::MouseButtonUpEvent:
			message.button = reader.ReadDemoU8();
			message.x = reader.ReadDemoU16();
			message.y = reader.ReadDemoU16();
			message.modifiers = reader.ReadDemoU16();
			break;
		case DemoMessageType::MouseWheelEvent:
			// The wheel's values are signed; older files hold them in 32 bits, of which the low 16 count.
			message.x = legacy ? static_cast<uint16_t>(reader.ReadDemoU32()) : reader.ReadDemoU16();
			message.y = legacy ? static_cast<uint16_t>(reader.ReadDemoU32()) : reader.ReadDemoU16();
			message.modifiers = reader.ReadDemoU16();
			break;
		case DemoMessageType::KeyDownEvent:
		case DemoMessageType::KeyUpEvent:
			// Keys use all 32 bits of `x`, whereas the mouse events fill only the low 16.
			message.x = reader.ReadDemoU32();
			message.modifiers = reader.ReadDemoU16();
			break;
		default:
			// Custom events have no payload and keep their number as the type, in any version.
			// Lower numbers without a case of their own are rejected, since the length of their
			// payload is unknown and the next message could not be found.
			if (type < static_cast<uint32_t>(DemoMessageType::MinCustomEvent) && !reader.Cut())
				return std::unexpected(fmt::format("unknown message type {} at offset {}", type, start));
			break;
		}
	}
	// The message may be made up of the zeros that cut reads yield, so it is returned only when
	// every read was whole.
	if (reader.Cut())
		return std::unexpected(fmt::format("the message at offset {} ends at offset {}", start, reader.Offset()));
	return message;
}

// Decodes messages until the data ends, the last message is cut or the end marker is met. `closed`
// tells whether the recording was finished properly, and `cutAt` is set only when the file breaks
// off inside a message.
std::expected<DemoFile, std::string> ParseDemoFile(std::span<const uint8_t> bytes)
{
	DemoReader reader(bytes);
	DemoFile file;
	std::expected<DemoHeader, std::string> header = ReadDemoHeader(reader);
	if (!header)
		return std::unexpected(std::move(header.error()));
	file.header = *header;
	// Before version 6 there is no end marker, so such a file counts as closed unless its last
	// message is cut. From version 6 on only the marker sets this.
	file.closed = file.header.version < 6;
	for (;;) {
		const size_t start = reader.Offset();
		std::expected<std::optional<DemoMessage>, std::string> message = ReadDemoMessage(reader, file.header.version);
		// The cut is tested before other errors, because a message read partly as zeros can also
		// fail as unknown. In both cases the whole messages before it are kept.
		if (!message && reader.Cut()) {
			// The end of the file cuts the last message: the ones before it are whole.
			file.cutAt = start;
			file.closed = false;
			return file;
		}
		if (!message)
			return std::unexpected(std::move(message.error()));
		if (!*message)
			return file;
		// The marker itself is not added to the messages, and it must be the last thing in the
		// file.
		if ((*message)->type == DemoMessageType::RecordingEnd) {
			if (!reader.AtEnd())
				return std::unexpected(fmt::format("a message follows the end of the recording at offset {}", reader.Offset()));
			file.closed = true;
			return file;
		}
		file.messages.push_back(**message);
	}
}

std::string DemoFilePath(int32_t number)
{
	return GetPrefPath() + "demo_" + std::to_string(number) + ".dmo";
}

std::expected<DemoFile, std::string> LoadDemoFile(int32_t number)
{
	// Comes before the read, so that a recording whose process ended without closing it is already
	// in place under the demo's name.
	AdoptLeftDemoRecordings(number);
	std::optional<std::vector<uint8_t>> bytes;
	if (!ReadDemoFileBytes(DemoFilePath(number), bytes))
		return std::unexpected(fmt::format("Demo file {} could not be read", number));
	if (!bytes)
		return std::unexpected("Demo file not found");
	std::expected<DemoFile, std::string> demo = ParseDemoFile(*bytes);
	if (!demo)
		return std::unexpected(fmt::format("Demo file {} is damaged: {}", number, demo.error()));
	return demo;
}

std::string FormatDemoSettings(const DemoSettings &settings)
{
	std::string text = fmt::format("\u2699\uFE0F\nResolution={}x{}", settings.width, settings.height);
	const std::pair<const char *, bool> flags[] = {
		{ "Run in Town", settings.runInTown },
		{ "Theo Quest", settings.theoQuest },
		{ "Cow Quest", settings.cowQuest },
		{ "Auto Gold Pickup", settings.autoGoldPickup },
		{ "Auto Elixir Pickup", settings.autoElixirPickup },
		{ "Auto Oil Pickup", settings.autoOilPickup },
		{ "Auto Pickup in Town", settings.autoPickupInTown },
		{ "Auto Equip Weapons", settings.autoEquipWeapons },
		{ "Auto Equip Armor", settings.autoEquipArmor },
		{ "Auto Equip Helms", settings.autoEquipHelms },
		{ "Auto Equip Shields", settings.autoEquipShields },
		{ "Auto Equip Jewelry", settings.autoEquipJewelry },
		{ "Randomize Quests", settings.randomizeQuests },
		{ "Show Item Labels", settings.showItemLabels },
		{ "Auto Refill Belt", settings.autoRefillBelt },
		{ "Disable Crippling Shrines", settings.disableCripplingShrines },
		{ "Smooth Movement", settings.smoothMovement },
	};
	// Flags print as 1 or 0, one setting per line, for example "Run in Town=1".
	for (const auto &[name, value] : flags)
		text += fmt::format("\n{}={}", name, value ? 1 : 0);
	const std::pair<const char *, uint8_t> counts[] = {
		{ "Heal Potion Pickup", settings.healPotionPickup },
		{ "Full Heal Potion Pickup", settings.fullHealPotionPickup },
		{ "Mana Potion Pickup", settings.manaPotionPickup },
		{ "Full Mana Potion Pickup", settings.fullManaPotionPickup },
		{ "Rejuvenation Potion Pickup", settings.rejuvenationPotionPickup },
		{ "Full Rejuvenation Potion Pickup", settings.fullRejuvenationPotionPickup },
	};
	// fmt prints a uint8_t as a number, not as a character.
	for (const auto &[name, value] : counts)
		text += fmt::format("\n{}={}", name, value);
	return text;
}

namespace {

/// The settings part of the header (offsets 5 to 32) in the layout of the written version.
void WriteDemoSettings(std::vector<uint8_t> &out, const DemoSettings &settings)
{
	// Makes 28 bytes in all: 4 for the resolution, 7 flags, 1 reserved, 9 flags, 6 counts and 1
	// flag.
	AppendU16(out, settings.width);
	AppendU16(out, settings.height);
	for (const bool flag : { settings.runInTown, settings.theoQuest, settings.cowQuest, settings.autoGoldPickup, settings.autoElixirPickup,
	         settings.autoOilPickup, settings.autoPickupInTown })
		out.push_back(flag ? 1 : 0);
	out.push_back(0); // reserved
	for (const bool flag : { settings.autoEquipWeapons, settings.autoEquipArmor, settings.autoEquipHelms, settings.autoEquipShields,
	         settings.autoEquipJewelry, settings.randomizeQuests, settings.showItemLabels, settings.autoRefillBelt,
	         settings.disableCripplingShrines })
		out.push_back(flag ? 1 : 0);
	for (const uint8_t count : { settings.healPotionPickup, settings.fullHealPotionPickup, settings.manaPotionPickup,
	         settings.fullManaPotionPickup, settings.rejuvenationPotionPickup, settings.fullRejuvenationPotionPickup })
		out.push_back(count);
	out.push_back(settings.smoothMovement ? 1 : 0);
}

} // namespace

void AppendDemoHeader(std::vector<uint8_t> &out, const DemoHeader &header)
{
	// The version written is the current one, not `header.version`: a header read from an older
	// file is converted, and what it lacked is stored as 0. Read back, those fields are then
	// present with the value 0.
	out.push_back(DemoWrittenVersion);
	AppendU32(out, static_cast<uint32_t>(header.saveNumber));
	WriteDemoSettings(out, header.settings);
	out.push_back(header.newGame ? 1 : 0);
	for (size_t level = 0; level < DemoLevelSeedCount; ++level)
		AppendU32(out, header.levelSeeds ? (*header.levelSeeds)[level] : 0);
	out.push_back(header.renderMode.value_or(0));
	out.push_back(header.cameraMode.value_or(0));
	out.push_back(header.nativePanels.value_or(0));
}

void AppendDemoMessageHeader(std::vector<uint8_t> &out, DemoMessageType type, uint8_t progress)
{
	// Progress 5 becomes the single byte 0x85. From 0x80 on the progress does not fit in 7 bits,
	// so the two-byte form is used, which the reader accepts for rendering as well.
	if (type == DemoMessageType::Rendering && progress < 0x80) {
		out.push_back(static_cast<uint8_t>(0x80 | progress));
		return;
	}
	out.push_back(static_cast<uint8_t>(type));
	out.push_back(progress);
}

// Writes what ReadDemoMessage expects of the written version, without the wider fields of versions
// 0 and 1. Types without a payload, custom events among them, end after the message header.
void AppendDemoMessage(std::vector<uint8_t> &out, const DemoMessage &message)
{
	AppendDemoMessageHeader(out, message.type, message.progress);
	switch (message.type) {
	case DemoMessageType::MouseMotionEvent:
		// `x` is wider than its field in the mouse messages. The low 16 bits are kept, which is
		// also all that the reader puts there.
		AppendU16(out, static_cast<uint16_t>(message.x));
		AppendU16(out, message.y);
		break;
	case DemoMessageType::MouseButtonDownEvent:
	case DemoMessageType::MouseButtonUpEvent:
		out.push_back(message.button);
		AppendU16(out, static_cast<uint16_t>(message.x));
		AppendU16(out, message.y);
		AppendU16(out, message.modifiers);
		break;
	case DemoMessageType::MouseWheelEvent:
		AppendU16(out, static_cast<uint16_t>(message.x));
		AppendU16(out, message.y);
		AppendU16(out, message.modifiers);
		break;
	case DemoMessageType::KeyDownEvent:
	case DemoMessageType::KeyUpEvent:
		AppendU32(out, message.x);
		AppendU16(out, message.modifiers);
		break;
	case DemoMessageType::HostPointerEvent:
		AppendU32(out, static_cast<uint32_t>(message.pointer.tileX));
		AppendU32(out, static_cast<uint32_t>(message.pointer.tileY));
		AppendU32(out, message.pointer.target);
		AppendU32(out, static_cast<uint32_t>(message.pointer.x));
		AppendU32(out, static_cast<uint32_t>(message.pointer.y));
		AppendU16(out, message.pointer.flags);
		break;
	case DemoMessageType::HostLookEvent:
		AppendU32(out, message.look.flags);
		for (const float value : { message.look.yaw, message.look.pitch, message.look.moveYaw, message.look.forward, message.look.right })
			AppendFloat(out, value);
		break;
	case DemoMessageType::HostPanelEvent:
		out.push_back(message.panel.type);
		AppendU32(out, static_cast<uint32_t>(message.panel.index));
		AppendFloat(out, message.panel.x);
		AppendFloat(out, message.panel.y);
		AppendU16(out, message.panel.modifiers);
		break;
	case DemoMessageType::HostViewEvent:
		out.push_back(static_cast<uint8_t>(message.view.change));
		out.push_back(message.view.value);
		break;
	default: break;
	}
}

// Compares the bits of the floats, not their values, to match how they are stored: a NaN equals
// itself, while 0.0 and -0.0 differ.
bool DemoLook::operator==(const DemoLook &other) const
{
	const auto bits = [](const DemoLook &look) {
		return std::array { look.flags, std::bit_cast<uint32_t>(look.yaw), std::bit_cast<uint32_t>(look.pitch), std::bit_cast<uint32_t>(look.moveYaw),
			std::bit_cast<uint32_t>(look.forward), std::bit_cast<uint32_t>(look.right) };
	};
	return bits(*this) == bits(other);
}

bool DemoPanelCommand::operator==(const DemoPanelCommand &other) const
{
	// The floats are compared by their bits, as in DemoLook.
	return type == other.type && index == other.index && std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(other.x)
	    && std::bit_cast<uint32_t>(y) == std::bit_cast<uint32_t>(other.y) && modifiers == other.modifiers;
}

bool IsDemoHostAct(DemoMessageType type)
{
	return type == DemoMessageType::HostLookEvent || type == DemoMessageType::HostPanelEvent || type == DemoMessageType::HostViewEvent;
}

// Closes the file without giving it the demo's name. It keeps its ".rec" name and can be adopted
// once this process has ended.
DemoRecordingFile::~DemoRecordingFile()
{
	if (file_ != nullptr)
		std::fclose(file_);
}

// Starts a recording beside the demo file, which stays untouched until Close. The process id in
// the name keeps two processes that record the same demo apart. A recording still open is closed
// first and left under its temporary name.
bool DemoRecordingFile::Open(int32_t number)
{
	if (file_ != nullptr)
		std::fclose(std::exchange(file_, nullptr));
	target_ = DemoFilePath(number);
	path_ = target_ + "." + std::to_string(CurrentProcessId()) + std::string(RecordingSuffix);
	file_ = OpenFileUtf8(path_.c_str(), "wb");
	if (file_ == nullptr) {
		LogError("Failed to open {} for writing", path_);
		return false;
	}
	return true;
}

bool DemoRecordingFile::Write(const std::vector<uint8_t> &bytes)
{
	if (file_ == nullptr)
		return false;
	// Each message reaches the file as it is written: a recording that is killed keeps every whole message.
	if ((bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file_) == 1) && std::fflush(file_) == 0)
		return true;
	LogError("fwrite failed: {}", std::strerror(errno));
	return false;
}

// Makes the recording the demo file. The data is flushed to storage and the file closed before the
// replacement, so an incomplete file does not take the demo's name. On any failure the result is
// false and no replacement is reported as done.
bool DemoRecordingFile::Close()
{
	if (file_ == nullptr)
		return false;
	bool ok = FlushFileToStorage(file_);
	// The member is cleared before the result is known, because a stream may not be closed again
	// even when fclose fails; the destructor then has nothing to do.
	if (std::fclose(std::exchange(file_, nullptr)) != 0)
		ok = false;
	if (!ok || !ReplaceFileDurably(PlatformPath(path_), PlatformPath(target_))) {
		LogError("The recording {} could not replace {}: {}", path_, target_, std::strerror(errno));
		return false;
	}
	return true;
}

// Takes the newest recording of this demo that an ended process left, provided its header can be
// read, and puts it in place of the demo file.
void AdoptLeftDemoRecordings(int32_t number)
{
	const std::string folder = GetPrefPath();
	struct Left {
		std::string path;
		std::filesystem::file_time_type written;
	};
	std::vector<Left> left;
	for (const std::string &name : ListFilesUtf8(folder.c_str())) {
		const long owner = RecordingOwner(name, number);
		// Skips foreign names, this process's own recording and those of processes not known to be
		// gone, since these may still be written to.
		if (owner == 0 || owner == CurrentProcessId() || !IsProcessGone(owner))
			continue;
		std::error_code error;
		const std::filesystem::file_time_type written = std::filesystem::last_write_time(PlatformPath(folder + name), error);
		// A file whose time cannot be read gets the earliest time and is therefore tried last.
		left.push_back({ folder + name, error ? std::filesystem::file_time_type::min() : written });
	}
	// Newest first, because the loop takes the first usable one.
	std::sort(left.begin(), left.end(), [](const Left &a, const Left &b) { return a.written > b.written; });
	bool adopted = false;
	for (const Left &recording : left) {
		std::optional<std::vector<uint8_t>> bytes;
		// Once one is adopted, the older ones are not even read.
		if (!adopted && ReadDemoFileBytes(recording.path, bytes) && bytes) {
			DemoReader reader(*bytes);
			// A readable header is enough: a recording that broke off inside a message can still
			// be played up to there, as ParseDemoFile keeps the whole messages.
			if (ReadDemoHeader(reader).has_value()) {
				adopted = ReplaceFileDurably(PlatformPath(recording.path), PlatformPath(DemoFilePath(number)));
				if (adopted) {
					LogInfo("Demo {}: took over the recording {} that a process which ended before closing it left", number, recording.path);
					// Skips the removal below, as the file now bears the demo's name.
					continue;
				}
			}
		}
		RemoveFileUtf8(recording.path.c_str());
	}
}

} // namespace morvellian
