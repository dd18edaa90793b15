/*
 * Keeps one clip table for the process and fills it on the first `LoadHdSprites`. An index text is
 * parsed, its clips are tested against the headers of their image files, and the survivors go into
 * a fresh table that replaces the old one. The load state moves from untried past the assets to
 * the pack and settles at loaded or unavailable, where it stays until an install or
 * `ResetHdSpriteIndex`.
 */
#include "level_mesh/hd_sprite_index.hpp"

#include <array>
#include <optional>
#include <string>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/assets.hpp"
#include "hd_packs/pack_layout.hpp"
#include "level_mesh/hd_pack.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

struct SpriteIndex {
	HdClipTable table;
	HdSpriteIndexState state = HdSpriteIndexState::NotTried;
};

SpriteIndex &Index()
{
	static SpriteIndex index;
	return index;
}

/// What a clip's image file says of itself: none when it cannot be opened (left to its reader), else the
/// size its header declares, which is none when the file is neither a PNG nor a whole WebP.
std::optional<std::optional<std::pair<uint32_t, uint32_t>>> ClipImageSize(const std::string &path)
{
	SDL_RWops *file = SDL_RWFromFile(path.c_str(), "rb");
	if (file == nullptr)
		return std::nullopt;
	std::array<uint8_t, hd_pack::ImageHeaderBytes> head {};
	const size_t read = SDL_RWread(file, head.data(), 1, head.size());
	const Sint64 size = SDL_RWsize(file);
	SDL_RWclose(file);
	// SDL reports an unknown size as a negative number, which becomes 0 here. The read may stop
	// short of the buffer, so the span covers just the bytes that arrived.
	return hd_pack::ImageSize(std::span<const uint8_t>(head.data(), read), size > 0 ? static_cast<uint64_t>(size) : 0);
}

} // namespace

bool CheckHdClipImage(const HdClip &clip, std::string_view what)
{
	if (clip.path.empty())
		return true;
	const std::optional<std::optional<std::pair<uint32_t, uint32_t>>> size = ClipImageSize(ResolveHdPackPath(HdImagePath(clip.path)));
	// The outer optional is empty for a file that would not open, the inner one for a header that
	// was not recognised; the first case keeps the clip, the second drops it.
	if (!size)
		return true;
	if (!*size) {
		LogError("{}: clip '{}' names {}, which is no PNG or whole WebP image; the clip is dropped", what, clip.name, clip.path);
		return false;
	}
	const auto [width, height] = **size;
	// The header's sizes are unsigned 32-bit numbers, so the range test comes before the casts; a
	// width of 3000000000 would not fit the signed type.
	if (width > INT32_MAX || height > INT32_MAX || !HdClipFitsImage(clip, static_cast<int32_t>(width), static_cast<int32_t>(height))) {
		LogError("{}: clip '{}' does not fit its image {} of {} x {} pixels; the clip is dropped", what, clip.name, clip.path, width, height);
		return false;
	}
	return true;
}

void InstallHdSpriteIndex(std::string_view text, std::string_view origin)
{
	SpriteIndex &index = Index();
	index.table = ParseHdClipRecords(text);
	for (const std::string &error : index.table.errors)
		LogError("HD sprites ({}): {}", origin, error);
	// Adding the kept clips to a new table closes the gaps: if clip 1 of 0, 1 and 2 is dropped,
	// the former clip 2 gets index 1. Indexes taken before an install are therefore void.
	HdClipTable kept;
	kept.errors = std::move(index.table.errors);
	const std::string what = fmt::format("HD sprites ({})", origin);
	for (const HdClip &clip : index.table.clips) {
		if (CheckHdClipImage(clip, what))
			AddHdClip(kept, clip);
	}
	index.table = std::move(kept);
	index.state = index.table.clips.empty() ? HdSpriteIndexState::Unavailable : HdSpriteIndexState::Loaded;
	LogInfo("HD sprites: {} clips from {}", index.table.clips.size(), origin);
}

bool LoadHdSprites()
{
	SpriteIndex &index = Index();
	if (index.state == HdSpriteIndexState::NotTried) {
		constexpr std::string_view AssetName = "hd\\sprites.txt";
		if (OpenAssetFile(AssetName).found()) {
			if (auto data = ReadAssetData(AssetName)) {
				InstallHdSpriteIndex(std::string_view(reinterpret_cast<const char *>(data->data.get()), data->size), "assets");
				// An index read from the assets settles the matter even when no clip survives; the
				// pack is then not asked.
				return index.state == HdSpriteIndexState::Loaded;
			}
		}
		// Reached when the asset is missing or cannot be read; the pack is tried in this same
		// call.
		index.state = HdSpriteIndexState::NotInAssets;
	}
	if (index.state == HdSpriteIndexState::NotInAssets) {
		std::string text;
		bool failed = true;
		// A pack may hold no sprites (its tile sets alone, say): only a file that is there and cannot be read
		// is an error.
		const bool present = HasHdPackFile("hd/sprites.txt");
		if (ReadHdPackFile("hd/sprites.txt", text, failed, !present) && !failed) {
			InstallHdSpriteIndex(text, "hd/sprites.txt");
		} else {
			if (present)
				LogError("HD sprites: hd/sprites.txt is unavailable; using classic sprites");
			else
				LogInfo("HD sprites: the pack has no hd/sprites.txt; using classic sprites");
			index.state = HdSpriteIndexState::Unavailable;
		}
	}
	return index.state == HdSpriteIndexState::Loaded;
}

bool IsHdSpriteIndexSettled()
{
	const HdSpriteIndexState state = Index().state;
	return state == HdSpriteIndexState::Loaded || state == HdSpriteIndexState::Unavailable;
}

HdSpriteIndexState GetHdSpriteIndexState()
{
	return Index().state;
}

const HdClipTable &GetHdClipTable()
{
	return Index().table;
}

const HdClip *GetHdClip(int32_t index)
{
	const HdClipTable &table = Index().table;
	return index >= 0 && static_cast<size_t>(index) < table.clips.size() ? &table.clips[static_cast<size_t>(index)] : nullptr;
}

int32_t RegisterHdClip(const HdClip &clip)
{
	return AddHdClip(Index().table, clip);
}

void ResetHdSpriteIndex()
{
	Index() = {};
}

} // namespace morvellian
