/*
 * Tells whether a language can be loaded by opening its catalogue asset and closing it at once;
 * the contents are not looked at here.
 */
#include "lang/language.hpp"

#include <string>

#include "engine/assets.hpp"

namespace morvellian {

namespace {

bool CanOpenAsset(const std::string &name)
{
	SDL_RWops *stream = OpenAssetRwops(name);
	if (stream == nullptr)
		return false;
	SDL_RWclose(stream);
	return true;
}

} // namespace

bool HasTranslation(std::string_view code)
{
	if (code == "en")
		return true;
	const std::string base(code);
	return CanOpenAsset(base + ".mo") || CanOpenAsset(base + ".gmo");
}

} // namespace morvellian
