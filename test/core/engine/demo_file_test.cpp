// The demo file's bytes: the message header forms, the header of every version, the legacy event mapping
// and the damage a replay refuses at its start.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/demo_file.hpp"
#include "engine/gameplay_services.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

using Bytes = std::vector<uint8_t>;

// Emits the low `size` bytes of `value`, lowest first, and drops the rest: 640 (0x280) with size 2
// gives 0x80, 0x02. Keep `size` at 4 or less, since a shift by 32 or more bits on a `uint32_t` is
// undefined.
void AppendLe(Bytes &out, uint32_t value, int size)
{
	for (int i = 0; i < size; ++i)
		out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

/// A header of the version with the save number 7, a 640x480 resolution and every byte after it `fill`.
Bytes Header(uint8_t version, uint8_t fill = 1)
{
	Bytes out { version };
	AppendLe(out, 7, 4);
	AppendLe(out, 640, 2);
	AppendLe(out, 480, 2);
	if (version == 0)
		return out;
	// Total lengths, counting the nine bytes already written. Versions 8 and 9 fall under `>= 7`
	// and get a full 137 bytes, so a test that feeds them to the parser sees the version refused
	// and not a short header.
	const size_t size = version == 4 ? 35 : version == 5 ? 33
	    : version == 6                                   ? 134
	    : version >= 7                                   ? 137
	                                                     : 32;
	while (out.size() < size)
		out.push_back(fill);
	return out;
}

// Takes `a` by value, so a header kept in a variable, such as `version6`, can be extended for one
// case and stay unchanged for the next.
Bytes Concat(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Checks the bytes written and then parses the same bytes back, so writer and reader can't drift
// apart together. Rendering has a short form, one byte with the high bit set and the progress in
// the low seven: 127 becomes 0x80 | 127 = 0xFF. Progress 128 doesn't fit in seven bits, so it
// takes the two-byte form of type and progress, as the other types do.
TEST(DemoFileTest, MessageHeaderForms)
{
	struct Case {
		DemoMessageType type;
		uint8_t progress;
		Bytes bytes;
	};
	const Case cases[] = {
		{ DemoMessageType::Rendering, 128, { 1, 128 } },
		{ DemoMessageType::Rendering, 127, { 0xFF } },
		{ DemoMessageType::Rendering, 0, { 0x80 } },
		{ DemoMessageType::GameTick, 5, { 0, 5 } },
		{ DemoMessageType::QuitEvent, 128, { 8, 128 } },
	};
	for (const Case &c : cases) {
		Bytes out;
		AppendDemoMessageHeader(out, c.type, c.progress);
		// The casts make a failure print numbers; a `uint8_t` would be streamed as a character.
		EXPECT_EQ(out, c.bytes) << static_cast<int>(c.type) << " " << static_cast<int>(c.progress);
		// A version 5 header serves here because its messages carry the type in one byte, as the
		// writer emits it; versions 0 and 1 use 32 bits.
		const std::expected<DemoFile, std::string> file = ParseDemoFile(Concat(Header(5), out));
		// Must stop the test on failure, because reading through an `expected` that holds an error
		// is undefined.
		ASSERT_TRUE(file.has_value()) << file.error();
		ASSERT_EQ(file->messages.size(), 1U);
		EXPECT_EQ(file->messages[0].type, c.type);
		EXPECT_EQ(file->messages[0].progress, c.progress);
	}
}

TEST(DemoFileTest, EveryMessageRoundTrips)
{
	// The values sit at the edges of their fields where that matters: a wheel x of 0xFFFF, a key
	// code above 16 bits, negative and large pointer coordinates. A field written too narrow or
	// read with the wrong sign would come back changed.
	const DemoMessage messages[] = {
		{ DemoMessageType::GameTick, 128 },
		{ DemoMessageType::Rendering, 64 },
		{ DemoMessageType::QuitEvent, 3 },
		{ DemoMessageType::MouseMotionEvent, 10, 320, 200 },
		{ DemoMessageType::MouseButtonDownEvent, 11, 321, 201, 0x40, 1 },
		{ DemoMessageType::MouseButtonUpEvent, 12, 322, 202, 0x41, 3 },
		{ DemoMessageType::MouseWheelEvent, 13, 0xFFFF, 1, 2 },
		{ DemoMessageType::KeyDownEvent, 14, 0x4000004F, 0, 0x3 },
		{ DemoMessageType::KeyUpEvent, 15, 'a', 0, 0x200 },
		{ static_cast<DemoMessageType>(69), 16 },
		{ DemoMessageType::LevelTransition, 17 },
		{ DemoMessageType::LevelTransitionDone, 18 },
		{ DemoMessageType::HostPointerEvent, 19, 0, 0, 0, 0, { 12, -1, 0x01000005, -70000, 480, 0x7F } },
		{ .type = DemoMessageType::HostLookEvent, .progress = 20, .look = { 0x3, -3.1F, 1.308997F, 0.5F, -1.0F, 0.25F } },
		{ .type = DemoMessageType::HostPanelEvent, .progress = 21, .panel = { 1, 47, 0.999F, 0.0F, 2 } },
		{ .type = DemoMessageType::HostPanelEvent, .progress = 22, .panel = { 10, -1, 0, 0, 0 } },
		{ .type = DemoMessageType::HostViewEvent, .progress = 23, .view = { DemoViewChange::RenderMode, 2 } },
		{ .type = DemoMessageType::HostViewEvent, .progress = 24, .view = { DemoViewChange::CameraMode, 1 } },
		{ .type = DemoMessageType::HostViewEvent, .progress = 25, .view = { DemoViewChange::NativePanels, 3 } },
		// A damaged file's NaN comes back bit for bit (the replay's look takes it as 0).
		{ .type = DemoMessageType::HostLookEvent, .progress = 26, .look = { 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0 } },
	};
	Bytes bytes;
	DemoHeader header;
	// Negative on purpose, so the 32-bit save number has to be read back as signed.
	header.saveNumber = -3;
	header.settings.width = 800;
	header.settings.height = 600;
	header.settings.cowQuest = true;
	header.settings.manaPotionPickup = 4;
	header.settings.smoothMovement = true;
	header.newGame = true;
	// Seeds are optional in the header and have to be created before they're indexed. The odd
	// multiplier, wrapping modulo 2^32, gives each level a different seed, so swapped or shifted
	// seeds would fail the comparison.
	header.levelSeeds.emplace();
	for (size_t level = 0; level < DemoLevelSeedCount; ++level)
		(*header.levelSeeds)[level] = 0x9E3779B9U * static_cast<uint32_t>(level + 1);
	header.renderMode = 2;
	header.cameraMode = 1;
	header.nativePanels = 3;
	AppendDemoHeader(bytes, header);
	ASSERT_EQ(bytes.size(), 137U);
	for (const DemoMessage &message : messages)
		AppendDemoMessage(bytes, message);
	// The closing message isn't returned among the messages: it only sets `closed`, which is why
	// the list compared below ends with the last entry of the table.
	AppendDemoMessageHeader(bytes, DemoMessageType::RecordingEnd, 0);
	const std::expected<DemoFile, std::string> file = ParseDemoFile(bytes);
	ASSERT_TRUE(file.has_value()) << file.error();
	EXPECT_TRUE(file->closed);
	EXPECT_EQ(file->header.version, 7);
	EXPECT_EQ(file->header.saveNumber, -3);
	EXPECT_EQ(file->header.renderMode, header.renderMode);
	EXPECT_EQ(file->header.cameraMode, header.cameraMode);
	EXPECT_EQ(file->header.nativePanels, header.nativePanels);
	EXPECT_EQ(file->header.settings, header.settings);
	EXPECT_TRUE(file->header.newGame);
	EXPECT_EQ(file->header.levelSeeds, header.levelSeeds);
	// A NaN is unequal to itself under plain float comparison, so this passes only while the
	// equality of `DemoMessage` compares the look values in some other way.
	EXPECT_EQ(file->messages, std::vector<DemoMessage>(std::begin(messages), std::end(messages)));
	EXPECT_FALSE(file->cutAt.has_value());
}

TEST(DemoFileTest, HeaderOfEveryVersion)
{
	struct Case {
		const char *name;
		Bytes bytes;
		bool smoothMovement;
		// Expected value of the full rejuvenation count: 1 from the fill byte, or 0 for version 0,
		// which ends before the settings. `runInTown` is expected to be set in the same cases.
		uint8_t lastCount;
	};
	Bytes version4 = Header(4, 1);
	// In version 4 the smooth movement byte comes after two skipped bytes, at index 34. Both are
	// given non-zero values, so a reader that took one of them for the setting would return true
	// where false is expected.
	version4[32] = 0xAB; // the two skipped bytes
	version4[33] = 0xCD;
	version4[34] = 0; // "Smooth Movement" off
	Bytes reserved = Header(5, 1);
	// Index 16 is a byte the parser ignores. The last check of this test compares the settings
	// with those of an unmodified version 5 header.
	reserved[16] = 0x5A;
	const Case cases[] = {
		{ "version 0: nine bytes, no settings", Header(0), false, 0 },
		{ "version 1: no smooth movement byte", Header(1), false, 1 },
		{ "version 3", Header(3), false, 1 },
		{ "version 4: two bytes skipped", version4, false, 1 },
		{ "version 5", Header(5), true, 1 },
		{ "version 5 with a reserved byte that is not 0", reserved, true, 1 },
		{ "version 6", Header(6), true, 1 },
		{ "version 7", Header(7), true, 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A game tick: versions 0 and 1 write its type as 32 bits.
		const Bytes tick = c.bytes[0] < 2 ? Bytes { 0, 0, 0, 0, 128 } : Bytes { 0, 128 };
		const std::expected<DemoFile, std::string> file = ParseDemoFile(Concat(c.bytes, tick));
		ASSERT_TRUE(file.has_value()) << file.error();
		EXPECT_EQ(file->header.saveNumber, 7);
		EXPECT_EQ(file->header.settings.smoothMovement, c.smoothMovement);
		EXPECT_EQ(file->header.settings.fullRejuvenationPotionPickup, c.lastCount);
		EXPECT_EQ(file->header.settings.runInTown, c.lastCount != 0);
		EXPECT_EQ(file->header.settings.width, 640);
		ASSERT_EQ(file->messages.size(), 1U);
		EXPECT_EQ(file->messages[0].type, DemoMessageType::GameTick);
	}
	// Only version 7 says which view, camera mode and panels the game started with.
	EXPECT_FALSE(ParseDemoFile(Header(6))->header.renderMode.has_value());
	// Filling with 2 instead of the usual 1 shows that the three values come from the file's last
	// bytes.
	const std::expected<DemoFile, std::string> version7 = ParseDemoFile(Header(7, 2));
	ASSERT_TRUE(version7.has_value()) << version7.error();
	EXPECT_EQ(version7->header.renderMode, 2);
	EXPECT_EQ(version7->header.cameraMode, 2);
	EXPECT_EQ(version7->header.nativePanels, 2);
	// The reserved byte is ignored: both version 5 headers read the same settings.
	EXPECT_EQ(ParseDemoFile(Header(5))->header.settings, ParseDemoFile(reserved)->header.settings);
}

TEST(DemoFileTest, LegacyEventsAreMapped)
{
	Bytes bytes = Header(1);
	// Writes one message in the old layout: a 32-bit code, then a progress byte, then a 32-bit
	// event type if the low byte of the code is above 1. With bit 0x80 set the progress is inside
	// the code itself, so nothing follows: 0x81 is rendering with progress 0x81 & 0x7F = 1.
	auto legacy = [&](uint32_t code, uint8_t progress, uint32_t sdlType) {
		AppendLe(bytes, code, 4);
		if ((code & 0x80) != 0)
			return;
		bytes.push_back(progress);
		if ((code & 0xFF) > 1)
			AppendLe(bytes, sdlType, 4);
	};
	legacy(2, 9, 0x8005);       // a user event: custom code 5
	legacy(0x81, 0, 0);         // rendering, progress 1
	legacy(0xFFFF0000, 128, 0); // a game tick: only the low byte counts
	legacy(2, 1, 0x12340403);   // the wheel, judged by the low 16 bits, with 32-bit values
	// The wheel's payload: x and y in 32 bits each, then the modifiers in 16. Only the low 16 bits
	// of the coordinates are kept, so 0xFFFFFFFE reads as 0xFFFE and 0x00010003 as 3.
	AppendLe(bytes, 0xFFFFFFFE, 4);
	AppendLe(bytes, 0x00010003, 4);
	AppendLe(bytes, 0x1, 2);
	const std::expected<DemoFile, std::string> file = ParseDemoFile(bytes);
	ASSERT_TRUE(file.has_value()) << file.error();
	ASSERT_EQ(file->messages.size(), 4U);
	// Custom code 5 maps to 64 + 5 = 69, a number without a named enumerator here, hence the
	// comparison as an integer.
	EXPECT_EQ(static_cast<int>(file->messages[0].type), 69);
	EXPECT_EQ(file->messages[0].progress, 9);
	EXPECT_EQ(file->messages[1].type, DemoMessageType::Rendering);
	EXPECT_EQ(file->messages[1].progress, 1);
	EXPECT_EQ(file->messages[2].type, DemoMessageType::GameTick);
	EXPECT_EQ(file->messages[3].type, DemoMessageType::MouseWheelEvent);
	EXPECT_EQ(file->messages[3].x, 0xFFFEU);
	EXPECT_EQ(file->messages[3].y, 3);
	EXPECT_EQ(file->messages[3].modifiers, 1);
}

// A header that is too short reports the length of the file; a bad message reports where that
// message starts, not the offending byte. Type 20 after a whole tick is at 33 + 2 = 35, while view
// change 3 is named at 137 although its own byte is at 139. A type is judged by the header's
// version, so 16 is unknown in version 6.
TEST(DemoFileTest, DamageIsNamedWithItsOffset)
{
	struct Case {
		const char *name;
		Bytes bytes;
		std::string error;
	};
	const Bytes header = Header(5);
	const Bytes version6 = Header(6);
	const Bytes version7 = Header(7);
	const Case cases[] = {
		{ "empty", {}, "the header ends at offset 0" },
		{ "cut in the header", Bytes(header.begin(), header.begin() + 20), "the header ends at offset 20" },
		{ "version 9", Header(9), "unsupported version 9 at offset 0" },
		{ "version 8", Header(8), "unsupported version 8 at offset 0" },
		{ "version 7 cut in its view", Bytes(version7.begin(), version7.begin() + 135), "the header ends at offset 135" },
		{ "version 6 cut in its level seeds", Bytes(version6.begin(), version6.begin() + 100), "the header ends at offset 100" },
		{ "unknown type", Concat(Header(5), { 0, 128, 20, 0 }), "unknown message type 20 at offset 35" },
		{ "a version 6 type in version 5", Concat(Header(5), { 2, 0 }), "unknown message type 2 at offset 33" },
		{ "a host pointer in version 5", Concat(Header(5), { 15, 0, 1, 2, 3, 4 }), "unknown message type 15 at offset 33" },
		{ "a message after the end", Concat(Header(6), { 4, 0, 0, 128 }), "a message follows the end of the recording at offset 136" },
		{ "a host look in version 6", Concat(Header(6), { 16, 0, 1, 0, 0, 0 }), "unknown message type 16 at offset 134" },
		{ "a panel command in version 6", Concat(Header(6), { 17, 0, 1 }), "unknown message type 17 at offset 134" },
		{ "an unknown view change", Concat(Header(7), { 18, 0, 3, 1 }), "unknown view change 3 at offset 137" },
		{ "legacy unknown event", Concat(Header(1), { 2, 0, 0, 0, 0, 0x10, 0, 0, 0 }), "unknown event 16 at offset 32" },
	};
	for (const Case &c : cases) {
		const std::expected<DemoFile, std::string> file = ParseDemoFile(c.bytes);
		ASSERT_FALSE(file.has_value()) << c.name;
		EXPECT_EQ(file.error(), c.error) << c.name;
	}
	// The end of the file between two messages ends the list quietly.
	const std::expected<DemoFile, std::string> whole = ParseDemoFile(Concat(Header(5), { 0, 128, 0x80 }));
	// Two messages: a two-byte game tick and 0x80, the short form of rendering with progress 0. No
	// closing message is needed for the list to be accepted.
	ASSERT_TRUE(whole.has_value());
	EXPECT_EQ(whole->messages.size(), 2U);
	EXPECT_FALSE(whole->cutAt.has_value());
}

// A recording killed while it wrote: every cut of a file keeps the whole messages before the cut and says
// where the cut message starts; a cut in the header leaves nothing to replay.
TEST(DemoFileTest, AFileCutAnywhereKeepsItsWholeMessages)
{
	DemoHeader header;
	header.saveNumber = 2;
	header.levelSeeds.emplace();
	Bytes bytes;
	AppendDemoHeader(bytes, header);
	const size_t headerSize = bytes.size();
	const DemoMessage messages[] = {
		{ DemoMessageType::GameTick, 128 },
		{ DemoMessageType::KeyDownEvent, 7, 'x', 0, 1 },
		{ DemoMessageType::Rendering, 40 },
		{ DemoMessageType::HostPointerEvent, 9, 0, 0, 0, 0, { 3, 4, 5, 6, 7, 8 } },
		{ DemoMessageType::MouseButtonDownEvent, 10, 30, 40, 0, 1 },
		{ DemoMessageType::LevelTransition, 11 },
		{ DemoMessageType::LevelTransitionDone, 12 },
		{ DemoMessageType::QuitEvent, 13 },
	};
	// Offset just past each message, ascending, which the binary search below relies on.
	std::vector<size_t> ends;
	for (const DemoMessage &message : messages) {
		AppendDemoMessage(bytes, message);
		ends.push_back(bytes.size());
	}
	AppendDemoMessageHeader(bytes, DemoMessageType::RecordingEnd, 0);
	// Runs from the empty file up to and including the complete one.
	for (size_t size = 0; size <= bytes.size(); ++size) {
		SCOPED_TRACE(size);
		const std::expected<DemoFile, std::string> file = ParseDemoFile(std::span(bytes.data(), size));
		if (size < headerSize) {
			ASSERT_FALSE(file.has_value());
			continue;
		}
		ASSERT_TRUE(file.has_value()) << file.error();
		// Counts the messages that end at or before the cut. A first tick of two bytes ends at
		// `headerSize + 2`: one byte less gives 0 whole messages, exactly that size gives 1.
		const size_t whole = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), size) - ends.begin());
		EXPECT_EQ(file->messages, std::vector<DemoMessage>(messages, messages + whole));
		// Only the whole file, with its closing message, was closed by its recording.
		EXPECT_EQ(file->closed, size == bytes.size());
		// With no whole message the last good position is the end of the header; this also keeps
		// `whole - 1` from wrapping around at 0.
		const size_t wholeEnd = whole == 0 ? headerSize : ends[whole - 1];
		// The complete file needs its own condition: its size lies past the last entry of `ends`,
		// because the closing message isn't recorded there. A cut inside that closing message
		// still counts as a cut.
		if (size == wholeEnd || size == bytes.size())
			EXPECT_FALSE(file->cutAt.has_value());
		else
			EXPECT_EQ(file->cutAt, std::optional<size_t>(wholeEnd));
	}
	// Damage is not a cut: an unknown type before the end is still refused.
	Bytes damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(ends[1]));
	// Type and progress are both present, so the parser has a complete message header to reject
	// and can't take it for a cut.
	damaged.push_back(40);
	damaged.push_back(0);
	EXPECT_FALSE(ParseDemoFile(damaged).has_value());
}

TEST(DemoFileTest, SettingsAreLoggedInHeaderOrder)
{
	DemoSettings settings;
	settings.width = 640;
	settings.height = 480;
	settings.disableCripplingShrines = true;
	settings.smoothMovement = true;
	settings.healPotionPickup = 2;
	const std::string text = FormatDemoSettings(settings);
	// The prefix is 25 bytes, not characters: the two symbols take three bytes each in UTF-8, then
	// one newline and 18 for the resolution.
	EXPECT_EQ(text.substr(0, 25), "\u2699\uFE0F\nResolution=640x480");
	// The newlines at both ends and between the entries require whole, adjacent lines in this
	// order.
	EXPECT_NE(text.find("\nDisable Crippling Shrines=1\nSmooth Movement=1\nHeal Potion Pickup=2\n"), std::string::npos) << text;
}

TEST(DemoFileTest, BuiltInPlaybackRefusesDamagedFiles)
{
	const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "demo_file_test";
	std::filesystem::create_directories(folder);
	SetPrefPath(folder.string() + "/");
	// The temporary stream is destroyed at the end of the statement, which flushes and closes the
	// file before playback opens it. One byte is enough, since the version is refused before the
	// rest of the header is missed.
	std::ofstream(folder / "demo_9.dmo", std::ios::binary).write("\x09", 1);
	GameplayServices services;
	// A returned string is the reason for a refusal, `nullopt` means playback started. Number 8
	// must never be written to this folder, or the not-found case would no longer be tested.
	EXPECT_EQ(services.InitDemoPlayback(8, false), "Demo file not found");
	EXPECT_EQ(services.InitDemoPlayback(9, false), "Demo file 9 is damaged: unsupported version 9 at offset 0");
	EXPECT_FALSE(services.IsDemoActive());
	const Bytes good = Header(5);
	std::ofstream(folder / "demo_3.dmo", std::ios::binary).write(reinterpret_cast<const char *>(good.data()), static_cast<std::streamsize>(good.size()));
	// The same object starts a demo after two refusals, so a failed attempt must leave nothing
	// behind that blocks the next. A header without any message is enough to become active.
	EXPECT_EQ(services.InitDemoPlayback(3, false), std::nullopt);
	EXPECT_TRUE(services.IsDemoActive());
}

} // namespace
} // namespace morvellian
