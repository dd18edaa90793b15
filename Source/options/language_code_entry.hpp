#pragma once
// The language-code entry: the text language as a locale code of at most 5 bytes ("en", "pt_BR"),
// presented as a choice among the known languages in their own names; and the active language code.
//
// Loading keeps a stored code that has a translation; otherwise it picks the first of the user's
// preferred locales (widened with their bare languages) that has one, and "en" when none has.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/option_entries.hpp"

namespace morvellian {

class OptionEntryLanguageCode : public OptionEntryListBase {
public:
	using OptionEntryListBase::OptionEntryListBase;

	[[nodiscard]] std::string_view operator*() const { return code_; }

	/// Builds the list of (code, display name) rows once: 22 languages, the four that need the extra
	/// fonts when the "fonts" archive is loaded, and the current code when it is none of them.
	void BuildLanguageList() const;

	[[nodiscard]] std::size_t GetListSize() const override;
	[[nodiscard]] std::string_view GetListDescription(std::size_t index) const override;
	[[nodiscard]] std::size_t GetActiveListIndex() const override;
	void SetActiveListIndex(std::size_t index) override;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

private:
	char code_[6] = "";
	mutable std::vector<std::pair<std::string, std::string>> languages_;
};

/// The candidates tried for a missing or untranslated code: the preferred locales with "en_US" read as
/// "en", each regional locale followed by its bare language unless that comes later anyway.
std::vector<std::string> WidenPreferredLocales(std::vector<std::string> locales);

/// The active language code ("en", "de", "pt_BR"): the forced code when one is set, else the value of
/// [Language] Code.
std::string_view CurrentLanguageCode();

/// Forces the language code regardless of the settings; an empty code lifts it.
void SetForcedLanguageCode(std::string_view code);

} // namespace morvellian
