// The interface art of the core's own archive: every file is a sprite list that the core's loaders accept,
// with the frame count and size of its table entry, read back from the built archive.
#include <string>

#include <gtest/gtest.h>

#include "core_art.hpp"
#include "engine/assets.hpp"
#include "fixtures/gamedata/game_data.hpp"
#include "archives/mpq_archive.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {
namespace {

TEST(CoreArt, EveryFileIsASpriteListOfItsFramesAndSize)
{
	LoadedMpqArchives.clear();
	auto archive = MpqArchiveOpen((test::ShippedAssetsFolder() / "morvellianz.mpq").string().c_str());
	ASSERT_TRUE(archive.has_value());
	LoadedMpqArchives.emplace(9000, std::move(*archive));
	for (const assets_pack::ArtFile &art : assets_pack::core_art_files()) {
		SCOPED_TRACE(art.name);
		auto file = ReadAssetData(art.name);
		ASSERT_TRUE(file.has_value()) << file.error();
		const auto *data = reinterpret_cast<const uint8_t *>(file->data.get());
		ASSERT_EQ(CountClxSheetLists(data, file->size), 0) << "a single list";
		EXPECT_EQ(ValidateClxSpriteSet(data, file->size, 0), "");
		const ClxSpriteList list(data);
		ASSERT_EQ(list.numSprites(), art.frames);
		EXPECT_EQ(list.dataSize(), file->size);
		for (uint32_t i = 0; i < list.numSprites(); ++i) {
			EXPECT_EQ(list[i].width(), art.width);
			EXPECT_EQ(list[i].height(), art.height);
		}
	}
	LoadedMpqArchives.clear();
}

TEST(CoreArt, PressedButtonsDifferFromRaisedOnes)
{
	for (const assets_pack::ArtFile &art : assets_pack::core_art_files()) {
		if (art.style != assets_pack::ArtFile::Style::Button)
			continue;
		SCOPED_TRACE(art.name);
		const std::vector<uint8_t> bytes = assets_pack::draw_art(art);
		const ClxSpriteList list(bytes.data());
		ASSERT_GE(list.numSprites(), 2u);
		const ClxSprite raised = list[0];
		const ClxSprite pressed = list[1];
		EXPECT_NE(std::string(reinterpret_cast<const char *>(raised.pixelData()), raised.pixelDataSize()),
		    std::string(reinterpret_cast<const char *>(pressed.pixelData()), pressed.pixelDataSize()));
	}
}

} // namespace
} // namespace morvellian
