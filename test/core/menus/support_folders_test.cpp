// The support text names the folders of this run: the game's settings, its saves and the host's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "menus/text_screens.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

bool Mentions(const std::vector<std::string_view> &paragraphs, std::string_view wanted)
{
	return std::any_of(paragraphs.begin(), paragraphs.end(), [&](std::string_view p) { return p.find(wanted) != std::string_view::npos; });
}

TEST(SupportText, NamesTheFoldersOfThisRun)
{
	SetConfigPath("/run/settings-folder");
	SetPrefPath("/run/save-folder");
	const std::vector<std::string_view> &paragraphs = SupportParagraphs("/home/player/.config/skarvendel/host");
	EXPECT_TRUE(Mentions(paragraphs, "vhorak.ini in /run/settings-folder/ ")) << "the configuration folder";
	EXPECT_TRUE(Mentions(paragraphs, "kept in /run/save-folder/ ")) << "the save folder";
	EXPECT_TRUE(Mentions(paragraphs, "(display.json, host.json) are kept in /home/player/.config/skarvendel/host."));

	// Without a host that names its folder the text says nothing of it; the folders follow the options.
	SetConfigPath("/other/config");
	const std::vector<std::string_view> &alone = SupportParagraphs();
	EXPECT_TRUE(Mentions(alone, "vhorak.ini in /other/config/ "));
	EXPECT_FALSE(Mentions(alone, "display.json"));
	EXPECT_FALSE(Mentions(alone, "the configuration folder (--config-dir)")) << "no folder left unnamed";
}

} // namespace
} // namespace morvellian
