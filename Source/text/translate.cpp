/*
 * Looks messages up in one process-wide catalogue pointer, which is not owned here, and falls back
 * to the caller's own text when there is no catalogue or no entry.
 */
#include "text/translate.hpp"

#include <utility>

namespace morvellian {

namespace {

const TranslationCatalogue *activeCatalogue = nullptr;

} // namespace

const TranslationCatalogue *SetTranslationCatalogue(const TranslationCatalogue *catalogue)
{
	return std::exchange(activeCatalogue, catalogue);
}

std::string_view TranslateText(std::string_view message)
{
	if (activeCatalogue != nullptr)
		return activeCatalogue->Find({}, message).value_or(message);
	return message;
}

std::string_view TranslateWithContext(std::string_view context, std::string_view message)
{
	if (activeCatalogue != nullptr)
		return activeCatalogue->Find(context, message).value_or(message);
	return message;
}

std::string_view TranslatePlural(std::string_view singular, std::string_view plural, long long count)
{
	if (activeCatalogue != nullptr) {
		if (const std::optional<std::string_view> found = activeCatalogue->FindPlural(singular, plural, count))
			return *found;
	}
	// Only exactly 1 takes the singular here, so counts of 0 and -1 give the plural.
	return count == 1 ? singular : plural;
}

} // namespace morvellian
