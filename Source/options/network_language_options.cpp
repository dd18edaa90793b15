// The "Network" and "Language" categories, and the language-code entry with its language list and its
// choice of a code from the user's preferred locales.
#include <algorithm>
#include <array>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/assets.hpp"
#include "lang/language.hpp"
#include "lang/system_languages.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "utils/utf8.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

/// The priority under which the extra-fonts archive is registered.
constexpr int32_t FontsArchivePriority = 9200;

struct LanguageRow {
	std::string_view code;
	std::string_view name;
};

// Rows appear in the list in this order, which follows the native names and not the codes: "hu"
// stands under M for Magyar. The codes are what the settings file stores.
constexpr std::array<LanguageRow, 22> Languages { {
	{ "da", "Dansk" },
	{ "de", "Deutsch" },
	{ "et", "Eesti" },
	{ "en", "English" },
	{ "es", "Español" },
	{ "fr", "Français" },
	{ "hr", "Hrvatski" },
	{ "it", "Italiano" },
	{ "hu", "Magyar" },
	{ "pl", "Polski" },
	{ "pt_BR", "Português do Brasil" },
	{ "ro", "Română" },
	{ "fi", "Suomi" },
	{ "sv", "Svenska" },
	{ "tr", "Türkçe" },
	{ "cs", "Čeština" },
	{ "el", "Ελληνικά" },
	{ "be", "беларуская" },
	{ "bg", "Български" },
	{ "ru", "Русский" },
	{ "uk", "Українська" },
	{ "he", "עברית" },
} };

// While not empty, this takes precedence over the stored code. It is kept apart from the option
// entry, so SaveToIni never writes it to the settings file.
std::string forcedLanguageCode;

/// Languages whose script only the extra fonts cover.
constexpr std::array<LanguageRow, 4> ExtraFontLanguages { {
	{ "ja", "日本語" },
	{ "ko", "한국어" },
	{ "zh_CN", "汉语" },
	{ "zh_TW", "漢語" },
} };

} // namespace

NetworkOptions::NetworkOptions()
    : OptionCategoryBase("Network", "Network", "Network Settings")
    , port("Port", OptionEntryFlags::Invisible, "Port", "What network port to use.", 6112)
    , publicLobbyNoticeAccepted("Public Lobby Notice Accepted", OptionEntryFlags::Invisible, "", "", false)
    , shareUsageStatistics("Share Usage Statistics", OptionEntryFlags::None, "Share Usage Statistics",
          "Send anonymous play statistics (sessions, game mode, whether the Quillimar ally is on, version, platform) to find and fix bugs. No names, chat or IP addresses are kept.",
          false)
    , usageStatisticsAsked("Usage Statistics Asked", OptionEntryFlags::Invisible, "", "", false)
    , usageStatisticsConsentVersion("Usage Statistics Consent Version", OptionEntryFlags::Invisible, "", "", 0)
{
}

// The invisible entries are returned as well; their flag, not this list, keeps them off the
// settings screen.
std::vector<OptionEntryBase *> NetworkOptions::GetEntries()
{
	return { &port, &publicLobbyNoticeAccepted, &shareUsageStatistics, &usageStatisticsAsked, &usageStatisticsConsentVersion };
}

LanguageOptions::LanguageOptions()
    : OptionCategoryBase("Language", "Language", "Language Settings")
    , code("Code", OptionEntryFlags::RecreateUi, "Language", "Define what language to use in game.")
{
}

std::vector<OptionEntryBase *> LanguageOptions::GetEntries()
{
	return { &code };
}

// Fills the list on first need and then keeps it, which is why each list method calls this first.
// Whether the extra-fonts archive is loaded is therefore decided at the first build, and
// registering it later adds no rows to a list already filled.
void OptionEntryLanguageCode::BuildLanguageList() const
{
	if (!languages_.empty())
		return;
	const bool extraFonts = LoadedMpqArchives.contains(FontsArchivePriority);
	for (const LanguageRow &row : Languages)
		languages_.emplace_back(row.code, row.name);
	if (extraFonts) {
		for (const LanguageRow &row : ExtraFontLanguages)
			languages_.emplace_back(row.code, row.name);
	}
	const std::string_view current = code_;
	const bool known = std::any_of(languages_.begin(), languages_.end(), [current](const auto &row) { return row.first == current; });
	// A code outside the tables gets a row with the code as its name, so the current choice can
	// still be shown and selected again.
	if (!known)
		languages_.emplace_back(current, current);
}

std::size_t OptionEntryLanguageCode::GetListSize() const
{
	BuildLanguageList();
	return languages_.size();
}

std::string_view OptionEntryLanguageCode::GetListDescription(std::size_t index) const
{
	BuildLanguageList();
	return index < languages_.size() ? std::string_view(languages_[index].second) : std::string_view();
}

std::size_t OptionEntryLanguageCode::GetActiveListIndex() const
{
	BuildLanguageList();
	const std::string_view current = code_;
	for (std::size_t i = 0; i < languages_.size(); ++i) {
		if (languages_[i].first == current)
			return i;
	}
	// With no matching row the first one is reported as active, while the stored code stays as it
	// is.
	return 0;
}

void OptionEntryLanguageCode::SetActiveListIndex(std::size_t index)
{
	BuildLanguageList();
	if (index >= languages_.size())
		return;
	CopyUtf8Truncated(code_, languages_[index].first, sizeof(code_));
	NotifyValueChanged();
}

// Adds the bare language behind regional locales, so that a general translation can serve a region
// that has none of its own. For example { "en_US", "fr_CA", "fr_FR" } becomes { "en", "fr_CA",
// "fr_FR", "fr" }: the last French entry adds "fr", and "fr_CA" then finds it further on.
std::vector<std::string> WidenPreferredLocales(std::vector<std::string> locales)
{
	for (std::string &locale : locales) {
		if (locale == "en_US")
			locale = "en";
	}
	// From the end, so the positions of the candidates not yet visited stay put.
	for (std::size_t i = locales.size(); i-- > 0;) {
		const std::size_t underscore = locales[i].find('_');
		if (underscore == std::string::npos)
			continue;
		std::string language = locales[i].substr(0, underscore);
		// Only later positions are searched. A bare language standing earlier may thus appear
		// twice, which changes nothing for a caller that takes the first match.
		if (std::find(locales.begin() + static_cast<std::ptrdiff_t>(i) + 1, locales.end(), language) == locales.end())
			locales.insert(locales.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(language));
	}
	return locales;
}

void OptionEntryLanguageCode::LoadFromIni(std::string_view section)
{
	GetOptionsIni().GetStringInto(section, key_, "", code_, sizeof(code_));
	// A stored code wins only if a translation for it exists; an empty or unsupported one falls
	// through to the user's locales.
	if (code_[0] != '\0' && HasTranslation(code_))
		return;

	const std::vector<std::string> candidates = WidenPreferredLocales(GetPreferredLocales());
	if (IsLogLevel(SDL_LOG_PRIORITY_VERBOSE))
		LogVerbose("Found user preferred locales: {}", fmt::join(candidates, ", "));
	// The order is the user's preference, so the first candidate with a translation ends the
	// search. The chosen code is stored without running the change callback.
	for (const std::string &candidate : candidates) {
		LogVerbose("Trying to load translation: {}", candidate);
		if (HasTranslation(candidate)) {
			LogVerbose("Best match locale: {}", candidate);
			CopyUtf8Truncated(code_, candidate, sizeof(code_));
			return;
		}
	}
	LogVerbose("No suitable translation found");
	// English is the last resort and is set without asking HasTranslation.
	CopyUtf8Truncated(code_, "en", sizeof(code_));
}

void OptionEntryLanguageCode::SaveToIni(std::string_view section) const
{
	GetOptionsIni().SetString(section, key_, std::string_view(code_));
}

// The view points into the storage of the forced code or of the option entry, so copy it if it has
// to outlive a change of language.
std::string_view CurrentLanguageCode()
{
	if (!forcedLanguageCode.empty())
		return forcedLanguageCode;
	return *OptionsInstance().Language.code;
}

// An empty code lifts the override, and the stored choice applies again. No change callback runs
// here.
void SetForcedLanguageCode(std::string_view code)
{
	forcedLanguageCode = code;
}

} // namespace morvellian
