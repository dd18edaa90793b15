#pragma once
// Message translation. Without a catalogue every message translates to itself (and a plural takes the
// singular for a count of 1); the translations area installs its catalogue with `SetTranslationCatalogue`
// (tests install a pseudo-locale). Callers translate patterns before their arguments are put in.
#include <optional>
#include <string_view>

namespace morvellian {

/// A loaded catalogue: the translation of a message (in a context, empty for none) and of a plural form.
class TranslationCatalogue {
public:
	virtual ~TranslationCatalogue() = default;
	/// The translation, or none when the catalogue lacks the message.
	virtual std::optional<std::string_view> Find(std::string_view context, std::string_view message) const = 0;
	/// The form of the plural for the count, or none when the catalogue lacks it.
	virtual std::optional<std::string_view> FindPlural(std::string_view singular, std::string_view plural, long long count) const = 0;
};

/// Installs the catalogue (null: none); returns the previous one. The catalogue outlives its use.
const TranslationCatalogue *SetTranslationCatalogue(const TranslationCatalogue *catalogue);

/// The message's translation in the active catalogue, or the message itself when there is none.
/// The returned view stays valid for the life of the catalogue (or of `message`, when untranslated).
std::string_view TranslateText(std::string_view message);

/// The translation of the message in a context ("spell", "monster"), or the message itself.
std::string_view TranslateWithContext(std::string_view context, std::string_view message);

/// The form for the count: the catalogue's, else the singular for 1 and the plural otherwise.
std::string_view TranslatePlural(std::string_view singular, std::string_view plural, long long count);

} // namespace morvellian
