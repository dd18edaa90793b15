#include "render3d/hd_sprite_index.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include <SDL.h>

#include "engine/assets.hpp"
#include "hd/pack_layout.hpp"
#include "render3d/hd_pack.hpp"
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

struct ImageSize {
	int32_t width, height;
};

/// The size a PNG image's header declares; none when the file cannot be read or is no PNG.
std::optional<ImageSize> PngImageSize(const std::string &path)
{
	SDL_RWops *file = SDL_RWFromFile(path.c_str(), "rb");
	if (file == nullptr)
		return std::nullopt;
	std::array<uint8_t, hd_pack::PngHeaderBytes> header {};
	const size_t read = SDL_RWread(file, header.data(), 1, header.size());
	SDL_RWclose(file);
	const std::optional<std::pair<uint32_t, uint32_t>> size = hd_pack::PngImageSize(std::span(header.data(), read));
	if (!size || size->first > INT32_MAX || size->second > INT32_MAX)
		return std::nullopt;
	return ImageSize { static_cast<int32_t>(size->first), static_cast<int32_t>(size->second) };
}

/// Drops the clips whose frame grid is larger than the PNG image they name, so that no frame is ever
/// read past its image; an image that cannot be read is left to its reader.
void DropClipsLargerThanTheirImage(HdClipTable &table, std::string_view origin)
{
	HdClipTable kept;
	kept.errors = std::move(table.errors);
	for (const HdClip &clip : table.clips) {
		if (!clip.path.empty()) {
			const std::optional<ImageSize> size = PngImageSize(ResolveHdPackPath(HdImagePath(clip.path)));
			if (size && !HdClipFitsImage(clip, size->width, size->height)) {
				LogError("HD sprites ({}): clip '{}' does not fit its image {} of {} x {} pixels; the clip is dropped", origin, clip.name, clip.path,
				    size->width, size->height);
				continue;
			}
		}
		AddHdClip(kept, clip);
	}
	table = std::move(kept);
}

} // namespace

void InstallHdSpriteIndex(std::string_view text, std::string_view origin)
{
	SpriteIndex &index = Index();
	index.table = ParseHdClipRecords(text);
	for (const std::string &error : index.table.errors)
		LogError("HD sprites ({}): {}", origin, error);
	DropClipsLargerThanTheirImage(index.table, origin);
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
				return index.state == HdSpriteIndexState::Loaded;
			}
		}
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
