/*
 * Draws spell icons from two separately loaded sets, large and small, through one colour table
 * that both share. A caller first rebuilds the table with SetSpellIconTrn for the spell's source
 * and then draws, since the draw calls use whatever tint was set last. Both sets take their frame
 * numbers from the same table, and an icon or border without a sprite is silently left out.
 */
#include "hud/spell_icons.hpp"

#include "engine/assets.hpp"
#include "hud/hud_drawing.hpp"
#include "render/clx_draw.hpp"
#include "render/clx_loading.hpp"

namespace morvellian {

const std::array<uint8_t, 52> SpellIconFrames {
	26, 0, 1, 2, 3, 4, 5, 6, 7, 8,
	27, 12, 11, 17, 15, 13, 17, 18, 10, 19,
	14, 20, 22, 23, 24, 21, 25, 28, 36, 37,
	38, 41, 40, 39, 9, 35, 29, 50, 50, 49,
	45, 46, 42, 44, 47, 48, 43, 34, 34, 34, 34, 34
};

std::array<uint8_t, 256> SpellIconTrn {};

namespace {

OwnedClxSpriteSet LargeIcons;
OwnedClxSpriteSet SmallIcons;

/// Maps the first `steps` colours of each ramp starting at `from` onto the ramp starting at `to`.
void MapRamps(std::initializer_list<uint8_t> from, uint8_t to, int steps = 16)
{
	for (const uint8_t start : from) {
		for (int i = 0; i < steps; ++i)
			SpellIconTrn[start + i] = static_cast<uint8_t>(to + i);
	}
}

// Sends three highlight colours to every second step of the target ramp: with first 0xB1 they
// become 0xB1, 0xB3 and 0xB5.
void SetHighlights(uint8_t first)
{
	SpellIconTrn[0x90] = first;
	SpellIconTrn[0x91] = static_cast<uint8_t>(first + 2);
	SpellIconTrn[0x92] = static_cast<uint8_t>(first + 4);
}

std::optional<ClxSprite> IconOf(const OwnedClxSpriteSet &icons, int spell)
{
	if (spell < 0 || spell >= static_cast<int>(SpellIconFrames.size()))
		return std::nullopt;
	return FrameOf(icons, SpellIconFrames[static_cast<size_t>(spell)]);
}

void DrawIcon(const OwnedClxSpriteSet &icons, const Surface &out, Point bottomLeft, int spell)
{
	if (const std::optional<ClxSprite> icon = IconOf(icons, spell))
		RenderClxSpriteWithTrn(out, bottomLeft, *icon, SpellIconTrn.data());
}

void DrawIconBorder(const OwnedClxSpriteSet &icons, const Surface &out, Point bottomLeft, uint8_t colour)
{
	const std::optional<ClxSprite> cell = FrameOf(icons, 0);
	if (!cell)
		return;
	const ClxSprite first = *cell;
	const int width = first.width();
	const int height = first.height();
	// The point names the bottom row itself, hence the + 1: for y 100 and height 56 the frame
	// covers rows 45 to 100.
	DrawRectangleFrame(out, { bottomLeft.x, bottomLeft.y - height + 1, width, height }, colour);
}

} // namespace

void SetSpellIconTrn(SpellSource source)
{
	// The tints below change entries from 0x90 up, so the lower half needs its identity values
	// written just once. LoadLargeSpellIcons sees to that by asking for Skill; until then the
	// table is all zeros.
	if (source == SpellSource::Skill) {
		for (int i = 0; i < 128; ++i)
			SpellIconTrn[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
	}
	// The upper half goes back to identity on each call; otherwise ramps moved for the previous
	// source would stay moved.
	for (int i = 128; i < 255; ++i)
		SpellIconTrn[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
	SpellIconTrn[255] = 0;

	switch (source) {
	case SpellSource::Spell:
		SetHighlights(0xB1);
		MapRamps({ 0xA0, 0xC0, 0xD0 }, 0xB0);
		break;
	case SpellSource::Scroll:
		SetHighlights(0xA1);
		MapRamps({ 0xC0, 0xD0 }, 0xA0);
		break;
	case SpellSource::Staff:
		SetHighlights(0xD1);
		MapRamps({ 0xA0, 0xC0 }, 0xD0);
		break;
	case SpellSource::Unavailable:
		SetHighlights(0xF1);
		// A sixteenth step would reach 0xFF, the index this table sends to 0, so 15 steps are
		// moved and the last colour of each ramp is sent to 0 by hand.
		MapRamps({ 0xA0, 0xC0, 0xD0 }, 0xF0, 15);
		SpellIconTrn[0xAF] = 0;
		SpellIconTrn[0xCF] = 0;
		SpellIconTrn[0xDF] = 0;
		break;
	case SpellSource::Skill: break;
	}
}

std::expected<void, std::string> LoadLargeSpellIcons()
{
	// The copy in "data" is optional; when it is there its errors count.
	const bool inData = OpenAssetFile("data\\spelicon.cel").found();
	std::expected<OwnedClxSpriteSet, std::string> icons = TryLoadCelSprite(inData ? "data\\spelicon" : "ctrlpan\\spelicon", 56);
	if (!icons)
		return std::unexpected(std::move(icons.error()));
	LargeIcons = std::move(*icons);
	SetSpellIconTrn(SpellSource::Skill);
	return {};
}

void FreeLargeSpellIcons()
{
	LargeIcons.reset();
}

std::expected<void, std::string> LoadSmallSpellIcons()
{
	std::expected<OwnedClxSpriteSet, std::string> icons = TryLoadCelSprite("data\\spelli2", 37);
	if (!icons)
		return std::unexpected(std::move(icons.error()));
	SmallIcons = std::move(*icons);
	return {};
}

void FreeSmallSpellIcons()
{
	SmallIcons.reset();
}

void DrawLargeSpellIcon(const Surface &out, Point bottomLeft, int spell)
{
	DrawIcon(LargeIcons, out, bottomLeft, spell);
}

void DrawSmallSpellIcon(const Surface &out, Point bottomLeft, int spell)
{
	DrawIcon(SmallIcons, out, bottomLeft, spell);
}

void DrawLargeSpellIconBorder(const Surface &out, Point bottomLeft, uint8_t colour)
{
	DrawIconBorder(LargeIcons, out, bottomLeft, colour);
}

void DrawSmallSpellIconBorder(const Surface &out, Point bottomLeft)
{
	// SetSpellIconTrn leaves the source's frame colour here, for example 0xB5 for Spell and the
	// unchanged 0x92 for Skill.
	DrawIconBorder(SmallIcons, out, bottomLeft, SpellIconTrn[0x92]);
}

} // namespace morvellian
