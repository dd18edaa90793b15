// The host interface's records as the host sees them: this file includes the public header and nothing
// else of the core, so it checks exactly the layout a host is built against.
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "host_interface/host_api.hpp"

namespace {

// One row of the offset table: where the compiler put a member and where a host expects it. Both
// are byte counts from the start of the record.
struct Field {
	// Points to a string literal made by the macro below, which lives as long as the program, so
	// the row needs no copy.
	const char *name;
	std::size_t offset;
	// Written by hand and not computed from the header. If it were derived from the struct, a
	// moved member would change both sides and the check would still pass.
	std::size_t expected;
};

// Builds the label and the measured offset from the same two tokens, so a row cannot name one
// member and measure another. FIELD(HeroStatus, belt, 52) becomes "HeroStatus::belt",
// offsetof(HeroStatus, belt) and 52. The member must be reachable under that exact name, so
// renaming it in the header breaks the build here.
#define FIELD(type, member, at) \
	Field { #type "::" #member, offsetof(type, member), at }

// Sizes catch what offsets cannot: a member added at the end, or changed padding there, moves no
// earlier member. They also fix the stride of arrays. HeroStatus has its belt at 52 and is 212
// bytes, which leaves 160 bytes, or eight slots of 20. FrontendState has its entries at 764, and
// 64 entries of 168 bytes bring it to 11516.
TEST(HostApiLayout, RecordSizes)
{
	// In the inner pair the first number is measured and the second is the fixed one. A change to
	// a nested record shows in its container too: if HeroBeltSlot grew from 20 to 24 bytes,
	// HeroStatus would grow from 212 to 52 + 8 * 24 = 244, and two rows would fail for one cause.
	// Look at the smallest failing record first.
	const std::pair<const char *, std::pair<std::size_t, std::size_t>> sizes[] = {
		{ "HeroBeltSlot", { sizeof(HeroBeltSlot), 20 } },
		{ "HeroStatus", { sizeof(HeroStatus), 212 } },
		{ "HostGameStatus", { sizeof(HostGameStatus), 16 } },
		{ "HostUiStatus", { sizeof(HostUiStatus), 12 } },
		{ "AudioLevels", { sizeof(AudioLevels), 20 } },
		{ "ScreenRect", { sizeof(ScreenRect), 28 } },
		{ "HostScreenRects", { sizeof(HostScreenRects), 64 } },
		{ "KeyBindingEntry", { sizeof(KeyBindingEntry), 140 } },
		{ "HostKeyEntry", { sizeof(HostKeyEntry), 8 } },
		{ "HostInputRecord", { sizeof(HostInputRecord), 260 } },
		{ "FrontendListEntry", { sizeof(FrontendListEntry), 168 } },
		{ "FrontendState", { sizeof(FrontendState), 11516 } },
		{ "SurvivorsOffer", { sizeof(SurvivorsOffer), 504 } },
		{ "SurvivorsGift", { sizeof(SurvivorsGift), 112 } },
		{ "SurvivorsUiState", { sizeof(SurvivorsUiState), 3392 } },
		{ "CameraOptions", { sizeof(CameraOptions), 20 } },
		{ "LookInput", { sizeof(LookInput), 24 } },
		{ "SnapshotItemEntry", { sizeof(SnapshotItemEntry), 1056 } },
		{ "SnapshotStoreEntry", { sizeof(SnapshotStoreEntry), 1056 } },
		{ "InteractionSnapshot", { sizeof(InteractionSnapshot), 161456 } },
	};
	// A failed expectation does not end the loop, so one run lists all the records whose size
	// differs, each with its name.
	for (const auto &[name, size] : sizes)
		EXPECT_EQ(size.first, size.second) << name;
}

// Offsets catch what sizes cannot: swapping life and maxLife would keep HeroStatus at 212 bytes,
// yet a host would read each in place of the other. Gaps between neighbours fix array lengths as
// well. In HostInputRecord, keys starts at 36 and text at 164, so the 128 bytes between hold 16
// key entries of 8. In SurvivorsUiState, three offers of 504 bytes lead from 32 to 1544, and 16
// gifts of 112 lead on to act at 3336. A new member in the middle shifts every later row of its
// record.
TEST(HostApiLayout, FieldOffsets)
{
	// clang-format off
	const Field fields[] = {
		FIELD(HeroBeltSlot, itemType, 0), FIELD(HeroBeltSlot, miscId, 4), FIELD(HeroBeltSlot, graphic, 8), FIELD(HeroBeltSlot, iconKey, 12),
		FIELD(HeroBeltSlot, present, 16),

		FIELD(HeroStatus, life, 0), FIELD(HeroStatus, maxLife, 4), FIELD(HeroStatus, mana, 8), FIELD(HeroStatus, maxMana, 12),
		FIELD(HeroStatus, level, 16), FIELD(HeroStatus, experience, 20), FIELD(HeroStatus, nextExperience, 24), FIELD(HeroStatus, gold, 28),
		FIELD(HeroStatus, readySpell, 32), FIELD(HeroStatus, readySpellType, 36), FIELD(HeroStatus, flags, 40),
		FIELD(HeroStatus, levelExperience, 44), FIELD(HeroStatus, stamina, 48), FIELD(HeroStatus, belt, 52),

		FIELD(HostGameStatus, version, 0), FIELD(HostGameStatus, flags, 4), FIELD(HostGameStatus, musicVolume, 8),
		FIELD(HostGameStatus, soundVolume, 12),

		FIELD(HostUiStatus, flags, 0), FIELD(HostUiStatus, storeId, 4), FIELD(HostUiStatus, townerKind, 5), FIELD(HostUiStatus, reserved, 6),
		FIELD(HostUiStatus, revision, 8),

		FIELD(AudioLevels, musicGain, 0), FIELD(AudioLevels, soundGain, 4), FIELD(AudioLevels, cueGain, 8), FIELD(AudioLevels, musicOn, 12),
		FIELD(AudioLevels, soundOn, 13), FIELD(AudioLevels, revision, 16),

		FIELD(ScreenRect, id, 0), FIELD(ScreenRect, x, 4), FIELD(ScreenRect, y, 8), FIELD(ScreenRect, width, 12), FIELD(ScreenRect, height, 16),
		FIELD(ScreenRect, screenX, 20), FIELD(ScreenRect, screenY, 24),

		FIELD(HostScreenRects, inLevel, 0), FIELD(HostScreenRects, viewScale, 4), FIELD(HostScreenRects, ax, 8), FIELD(HostScreenRects, bx, 12),
		FIELD(HostScreenRects, cx, 16), FIELD(HostScreenRects, ay, 20), FIELD(HostScreenRects, by, 24), FIELD(HostScreenRects, cy, 28),
		FIELD(HostScreenRects, reserved1, 32), FIELD(HostScreenRects, width, 40), FIELD(HostScreenRects, height, 44),
		FIELD(HostScreenRects, rects, 48), FIELD(HostScreenRects, rectCount, 56),

		FIELD(KeyBindingEntry, name, 0), FIELD(KeyBindingEntry, button, 128), FIELD(KeyBindingEntry, modifier, 132),
		FIELD(KeyBindingEntry, available, 136),

		FIELD(HostKeyEntry, key, 0), FIELD(HostKeyEntry, modifiers, 4), FIELD(HostKeyEntry, pressed, 6), FIELD(HostKeyEntry, repeat, 7),

		FIELD(HostInputRecord, pointerX, 0), FIELD(HostInputRecord, pointerY, 4), FIELD(HostInputRecord, buttonsHeld, 8),
		FIELD(HostInputRecord, buttonsPressed, 12), FIELD(HostInputRecord, buttonsReleased, 16), FIELD(HostInputRecord, hoverTileX, 20),
		FIELD(HostInputRecord, hoverTileY, 24), FIELD(HostInputRecord, hoverTarget, 28), FIELD(HostInputRecord, keyCount, 32),
		FIELD(HostInputRecord, keys, 36), FIELD(HostInputRecord, text, 164), FIELD(HostInputRecord, padButtons, 228),
		FIELD(HostInputRecord, padAxes, 232), FIELD(HostInputRecord, reserved, 244), FIELD(HostInputRecord, wheelX, 248),
		FIELD(HostInputRecord, wheelY, 252), FIELD(HostInputRecord, options, 256),

		FIELD(FrontendListEntry, text, 0), FIELD(FrontendListEntry, value, 160), FIELD(FrontendListEntry, enabled, 164),

		FIELD(FrontendState, version, 0), FIELD(FrontendState, screenKind, 4), FIELD(FrontendState, serial, 8), FIELD(FrontendState, selected, 12),
		FIELD(FrontendState, heroClass, 16), FIELD(FrontendState, heroLevel, 20), FIELD(FrontendState, entryCount, 24),
		FIELD(FrontendState, heroName, 28), FIELD(FrontendState, title, 92), FIELD(FrontendState, body, 252), FIELD(FrontendState, entries, 764),

		FIELD(SurvivorsOffer, rankWhenTaken, 0), FIELD(SurvivorsOffer, maxRank, 4), FIELD(SurvivorsOffer, giftClass, 8),
		FIELD(SurvivorsOffer, present, 12), FIELD(SurvivorsOffer, readyToEvolve, 16), FIELD(SurvivorsOffer, giftId, 20),
		FIELD(SurvivorsOffer, name, 24), FIELD(SurvivorsOffer, description, 120), FIELD(SurvivorsOffer, note, 376),

		FIELD(SurvivorsGift, rank, 0), FIELD(SurvivorsGift, maxRank, 4), FIELD(SurvivorsGift, evolved, 8), FIELD(SurvivorsGift, passive, 12),
		FIELD(SurvivorsGift, name, 16),

		FIELD(SurvivorsUiState, version, 0), FIELD(SurvivorsUiState, flags, 4), FIELD(SurvivorsUiState, offerToken, 8),
		FIELD(SurvivorsUiState, hunterLevel, 12), FIELD(SurvivorsUiState, rerolls, 16), FIELD(SurvivorsUiState, skips, 20),
		FIELD(SurvivorsUiState, banishes, 24), FIELD(SurvivorsUiState, giftCount, 28), FIELD(SurvivorsUiState, offers, 32),
		FIELD(SurvivorsUiState, gifts, 1544), FIELD(SurvivorsUiState, act, 3336), FIELD(SurvivorsUiState, difficulty, 3340),
		FIELD(SurvivorsUiState, actSeconds, 3344), FIELD(SurvivorsUiState, runSeconds, 3348), FIELD(SurvivorsUiState, kills, 3352),
		FIELD(SurvivorsUiState, bossPhase, 3356), FIELD(SurvivorsUiState, statPoints, 3360), FIELD(SurvivorsUiState, coopSyncState, 3364),
		FIELD(SurvivorsUiState, sectorMapX, 3368), FIELD(SurvivorsUiState, sectorMapY, 3376), FIELD(SurvivorsUiState, sectorSeed, 3384),
		FIELD(SurvivorsUiState, reserved, 3388),

		FIELD(CameraOptions, fieldOfView, 0), FIELD(CameraOptions, mouseSensitivity, 4), FIELD(CameraOptions, distance, 8),
		FIELD(CameraOptions, style, 12), FIELD(CameraOptions, flags, 16),

		FIELD(LookInput, flags, 0), FIELD(LookInput, yaw, 4), FIELD(LookInput, pitch, 8), FIELD(LookInput, roll, 12), FIELD(LookInput, axisX, 16),
		FIELD(LookInput, axisY, 20),

		FIELD(SnapshotItemEntry, iconKey, 0), FIELD(SnapshotItemEntry, iconWidth, 4), FIELD(SnapshotItemEntry, iconHeight, 8),
		FIELD(SnapshotItemEntry, slot, 12), FIELD(SnapshotItemEntry, width, 16), FIELD(SnapshotItemEntry, height, 20),
		FIELD(SnapshotItemEntry, quality, 24), FIELD(SnapshotItemEntry, usable, 28), FIELD(SnapshotItemEntry, tooltip, 32),

		FIELD(SnapshotStoreEntry, line, 0), FIELD(SnapshotStoreEntry, y, 4), FIELD(SnapshotStoreEntry, lineHeight, 8),
		FIELD(SnapshotStoreEntry, value, 12), FIELD(SnapshotStoreEntry, iconKey, 16), FIELD(SnapshotStoreEntry, choosable, 20),
		FIELD(SnapshotStoreEntry, selected, 24), FIELD(SnapshotStoreEntry, textFlags, 28), FIELD(SnapshotStoreEntry, text, 32),

		FIELD(InteractionSnapshot, version, 0), FIELD(InteractionSnapshot, revision, 4), FIELD(InteractionSnapshot, tick, 8),
		FIELD(InteractionSnapshot, panelFlags, 12), FIELD(InteractionSnapshot, gold, 16), FIELD(InteractionSnapshot, storeId, 20),
		FIELD(InteractionSnapshot, storeLineCount, 24), FIELD(InteractionSnapshot, storeHasScrollbar, 28),
		FIELD(InteractionSnapshot, inventoryGrid, 32), FIELD(InteractionSnapshot, slotRects, 192), FIELD(InteractionSnapshot, items, 944),
		FIELD(InteractionSnapshot, storeLines, 944 + 48 * 1056),
	};
	// clang-format on
	for (const Field &field : fields)
		EXPECT_EQ(field.offset, field.expected) << field.name;
}

} // namespace
