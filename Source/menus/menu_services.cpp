/*
 * Forwards the front end's service calls to the font, translation, dialog and sound import
 * functions, through one object that can be replaced. Callers take the object from the slot, so a
 * replacement installed there receives their virtual calls. The text methods hand their work to
 * the free functions of the same names.
 */
#include "menus/menu_services.hpp"

#include "fonts/fonts.hpp"

#include <algorithm>

#include "discovery/asset_versions.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "lang/translations.hpp"
#include "menus/dialogs.hpp"
#include "menus/settings_sound_import.hpp"
#include "options/language_code_entry.hpp"
#include "soundpacks/sound_import.hpp"
#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<MenuServices> slot;

} // namespace

MenuServices &GetMenuServices()
{
	return slot.Get();
}

MenuServices *SetMenuServices(MenuServices *services)
{
	return slot.Set(services);
}

void MenuServices::InitTranslations()
{
	const std::string_view code = CurrentLanguageCode();
	// Checked before the catalogue is loaded, so a language that needs the extra fonts does not
	// get texts that cannot be drawn.
	if (LanguageNeedsExtraFonts(code) && !LoadedMpqArchives.contains(FontArchivePriority))
		FatalError("Missing fonts.mpq");
	LoadTranslations(code);
}

void MenuServices::AskStartUpGameMode()
{
	ChooseStartUpGameMode();
}

int MenuServices::MeasureTextWidth(std::string_view text, int fontSize, int spacing)
{
	// The namespace qualifier is needed: unqualified, the name finds this member first and the
	// call would recurse without end.
	return morvellian::MeasureTextWidth(text, fontSize, spacing);
}

std::string MenuServices::WordWrapText(std::string_view text, int width, int fontSize, int spacing)
{
	// Measured through this object, so that services measuring otherwise wrap by their own widths.
	const int gap = MeasureTextWidth(" ", fontSize, spacing) + 2 * spacing;
	// The gap is a space plus the letter spacing on both its sides: a space 4 pixels wide with
	// spacing 1 counts as 6.
	return morvellian::WordWrapText(
	    text, width, [&](std::string_view word) { return MeasureTextWidth(word, fontSize, spacing); }, gap);
}

int MenuServices::GetTextLineHeight(std::string_view text, int fontSize)
{
	return morvellian::GetTextLineHeight(text, fontSize);
}

void MenuServices::DrawString(const Surface &out, std::string_view text, Rectangle rect, UiFlags flags, int spacing, int lineHeight)
{
	morvellian::DrawString(out, text, rect, { flags, spacing, lineHeight });
}

void MenuServices::UnloadFonts()
{
	morvellian::UnloadFonts();
}

int MenuServices::RunV2SoundImport(int variant)
{
	const V2SoundImportResult result = RunImportSync(variant);
	PrintToConsole(FormatImportResultMessage(result));
	PrintNewlineToConsole();
	// A cancelled import gives 1 whatever its own status says; its message has been printed by
	// then.
	return result.cancelled ? 1 : result.status;
}

void MenuServices::RunSettingsSoundImport(int variant)
{
	ImportSoundsFromSettings(variant);
}

} // namespace morvellian
