#include "render3d/hd_sprite_index.hpp"

#include <string>

#include "engine/assets.hpp"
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

} // namespace

void InstallHdSpriteIndex(std::string_view text, std::string_view origin)
{
	SpriteIndex &index = Index();
	index.table = ParseHdClipRecords(text);
	for (const std::string &error : index.table.errors)
		LogError("HD sprites ({}): {}", origin, error);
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
		if (ReadHdPackFile("hd/sprites.txt", text, failed, false) && !failed) {
			InstallHdSpriteIndex(text, "hd/sprites.txt");
		} else {
			LogError("HD sprites: hd/sprites.txt is unavailable; using classic sprites");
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
