#include "hud/character_panel.hpp"

#include <algorithm>

#include "fonts/fonts.hpp"
#include "hud/hud_drawing.hpp"
#include "options/language_code_entry.hpp"
#include "panels/panel_layout.hpp"
#include "render/clx_encoding.hpp"
#include "render/clx_loading.hpp"
#include "render/paletted_surface.hpp"
#include "text/translate.hpp"

namespace morvellian {

// clang-format off
std::array<CharacterPanelEntry, 28> CharacterPanelEntries { {
	{ "", { 9, 14 }, 150, 0, true },
	{ "", { 161, 14 }, 149, 0, true },
	{ "Level", { 57, 52 }, 57, 45, true },
	{ "Experience", { 211, 52 }, 99, 91, true },
	{ "Next level", { 211, 80 }, 99, 198, true },
	{ "Base", { 88, 114 }, 0, 44, false },
	{ "Now", { 135, 114 }, 0, 44, false },
	{ "Strength", { 88, 135 }, 45, 76, true },
	{ "", { 135, 135 }, 45, 0, true },
	{ "Magic", { 88, 163 }, 45, 76, true },
	{ "", { 135, 163 }, 45, 0, true },
	{ "Dexterity", { 88, 191 }, 45, 76, true },
	{ "", { 135, 191 }, 45, 0, true },
	{ "Vitality", { 88, 219 }, 45, 76, true },
	{ "", { 135, 219 }, 45, 0, true },
	{ "Points to distribute", { 88, 248 }, 45, 76, true },
	{ "Gold", { 211, 106 }, 0, 98, false },
	{ "", { 211, 127 }, 99, 0, true },
	{ "Armor class", { 253, 163 }, 57, 68, true },
	{ "Chance To Hit", { 253, 191 }, 57, 68, true },
	{ "Damage", { 253, 219 }, 57, 68, true },
	{ "Life", { 88, 284 }, 45, 76, true },
	{ "", { 135, 284 }, 45, 0, true },
	{ "Mana", { 88, 312 }, 45, 76, true },
	{ "", { 135, 312 }, 45, 0, true },
	{ "Resist magic", { 253, 256 }, 57, 68, true },
	{ "Resist fire", { 253, 284 }, 57, 68, true },
	{ "Resist lightning", { 253, 313 }, 57, 68, true },
} };
// clang-format on

OwnedClxSpriteList CharacterPanelArt;

bool IsCjkLanguage()
{
	const std::string_view code = CurrentLanguageCode();
	return code.starts_with("zh") || code.starts_with("ja") || code.starts_with("ko");
}

void DrawPanelEntryLabel(const Surface &out, const CharacterPanelEntry &entry)
{
	if (entry.label[0] == '\0')
		return;
	std::string label(TranslateText(entry.label));
	if (entry.labelWidth > 0)
		label = WordWrapText(label, entry.labelWidth, 0, 0);
	const int lines = static_cast<int>(std::count(label.begin(), label.end(), '\n')) + 1;
	const int height = std::max(24, lines * GetTextLineHeight(label, 0));
	Rectangle box { entry.position.x, entry.position.y, entry.labelWidth, height };
	UiFlags align = UiFlags::AlignCenter;
	if (entry.hasValue) {
		box.x = entry.position.x - (IsCjkLanguage() ? 2 : 3) - entry.labelWidth;
		align = UiFlags::AlignRight;
	}
	DrawString(out, label, { box.x - 2, box.y + 2, box.width, box.height }, { align | UiFlags::VerticalCenter | UiFlags::ColorBlack, 0, -1 });
	DrawString(out, label, box, { align | UiFlags::VerticalCenter | UiFlags::ColorWhite, 0, -1 });
}

std::expected<void, std::string> BuildCharacterPanelArt()
{
	std::expected<OwnedClxSpriteSet, std::string> background = LoadClxWithStatus("data\\charbg.clx");
	if (!background)
		return std::unexpected(std::move(background.error()));
	const ClxSprite frame = background->listFor(0)[0];
	SdlSurfaceUniquePtr surface = CreatePalettedSurface(frame.width(), frame.height());
	const Surface out(surface.get());
	DrawSpriteTopLeft(out, { 0, 0 }, frame);
	background->reset();

	std::array<OwnedClxSpriteSet, 3> caps;
	constexpr std::array<const char *, 3> CapFiles { "data\\boxleftend.clx", "data\\boxmiddle.clx", "data\\boxrightend.clx" };
	for (size_t i = 0; i < caps.size(); ++i) {
		std::expected<OwnedClxSpriteSet, std::string> cap = LoadClxWithStatus(CapFiles[i]);
		if (!cap)
			return std::unexpected(std::move(cap.error()));
		caps[i] = std::move(*cap);
	}
	const ClxSprite left = caps[0].listFor(0)[0];
	const ClxSprite middle = caps[1].listFor(0)[0];
	const ClxSprite right = caps[2].listFor(0)[0];

	const bool cjk = IsCjkLanguage();
	CharacterPanelEntries[5].position.y = cjk ? 112 : 114;
	CharacterPanelEntries[6].position.y = cjk ? 112 : 114;
	CharacterPanelEntries[16].position.y = cjk ? 105 : 106;
	for (const CharacterPanelEntry &entry : CharacterPanelEntries) {
		if (entry.hasValue) {
			const Point at = entry.position;
			DrawSpriteTopLeft(out, at, left);
			DrawSpriteInWindow(out, { at.x + left.width(), at.y, entry.boxLength - left.width() - right.width(), middle.height() }, { at.x + left.width(), at.y },
			    middle);
			DrawSpriteTopLeft(out, { at.x + entry.boxLength - right.width(), at.y }, right);
		}
		DrawPanelEntryLabel(out, entry);
	}
	CharacterPanelArt = EncodeSurfaceAsClx(out, 1, std::nullopt);
	return {};
}

void FreeCharacterPanelArt()
{
	CharacterPanelArt.reset();
}

void DrawCharacterPanel(const Surface &out)
{
	if (CharacterPanelArt.empty())
		return;
	const Rectangle panel = LeftPanelRect();
	DrawSpriteTopLeft(out, { panel.x, panel.y }, CharacterPanelArt[0]);
}

} // namespace morvellian
