/*
 * Reads 256-byte colour tables from the assets; a path without extension gains its suffix and then
 * goes through the file name loader.
 */
#include "render/colour_translation.hpp"

#include <string>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/assets.hpp"

namespace morvellian {

std::optional<ColourTranslation> LoadTrnFile(std::string_view fileName)
{
	SDL_RWops *stream = OpenAssetRwops(fileName);
	if (stream == nullptr)
		return std::nullopt;
	ColourTranslation table;
	const size_t read = SDL_RWread(stream, table.data(), 1, table.size());
	// Closing before the length check releases the stream on both outcomes.
	SDL_RWclose(stream);
	if (read != table.size())
		return std::nullopt;
	return table;
}

std::optional<ColourTranslation> LoadSpriteTrn(std::string_view path)
{
	return LoadTrnFile(fmt::format("{}.trn", path));
}

} // namespace morvellian
