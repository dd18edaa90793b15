#include "lang/language.hpp"

#include <string>

#include "engine/assets.hpp"
#include "options/options.hpp"

namespace morvellian {

namespace {

std::string ForcedCode;

bool CanOpenAsset(const std::string &name)
{
	SDL_RWops *stream = OpenAssetRwops(name);
	if (stream == nullptr)
		return false;
	SDL_RWclose(stream);
	return true;
}

} // namespace

std::string_view CurrentLanguageCode()
{
	if (!ForcedCode.empty())
		return ForcedCode;
	return *OptionsInstance().Language.code;
}

void SetForcedLanguageCode(std::string_view code)
{
	ForcedCode = code;
}

bool HasTranslation(std::string_view code)
{
	if (code == "en")
		return true;
	const std::string base(code);
	return CanOpenAsset(base + ".mo") || CanOpenAsset(base + ".gmo");
}

} // namespace morvellian
