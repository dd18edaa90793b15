/*
 * Turns fixed paragraphs into read-only, scrolling text pages. Each page takes its paragraphs as
 * string views, has them translated and cut into lines that fit the column, and runs a list screen
 * with one entry per line until the player leaves. The credits are built once, while the support
 * text is rebuilt on each call because it names folders that belong to the current run.
 */
#include "menus/text_screens.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "menus/frontend_screen.hpp"
#include "menus/list_screen.hpp"
#include "menus/menu_services.hpp"
#include "text/translate.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

/// The column the lines are wrapped to, narrow enough for the host's rows too.
constexpr int ColumnWidth = 340;
/// The size index of FontSize12.
constexpr int LineFontSize = 0;
// Rows visible at once; at 22 pixels each they fill 264 pixels, and longer texts scroll.
constexpr std::size_t VisibleLines = 12;

void ShowTextScreen(std::string_view title, const std::vector<std::string_view> &paragraphs)
{
	// The title is translated here, so callers pass it untranslated, like the paragraphs.
	ListScreen screen = TitledListScreen(TranslateText(title));
	screen.listTop.y = screen.listTop.y - 50;
	screen.listTop.height = 22;
	screen.lineHeight = 22;
	screen.listFlags = UiFlags::AlignCenter | UiFlags::ColorUiSilver | UiFlags::FontSize12;
	screen.visibleRows = VisibleLines;
	screen.scrollBar = true;
	screen.textPage = true;
	const std::vector<std::string> lines = TextScreenLines(paragraphs);
	for (std::size_t i = 0; i < lines.size(); ++i)
		screen.entries.push_back({ lines[i], static_cast<int32_t>(i) });
	SetFrontendHero(0, 0, {});
	SetFrontendScreen(FrontendScreenKind::List);
	// The list screen ends its own loop on a quit request; posting the request again lets the menu
	// that opened the page see it too.
	if (RunListScreen(screen).end == ListScreenEnd::Quit)
		RepostQuitRequest();
	SetFrontendScreen(FrontendScreenKind::None);
}

} // namespace

// Returns views into strings that live in this function, so the strings must be filled before the
// views are taken: assigning a string later could move its buffer and leave a view dangling.
const std::vector<std::string_view> &SupportParagraphs(std::string_view hostSettingsFolder)
{
	// The folders of this run: the game's configuration and save folders as the options or the user's
	// folders made them, and the host's own settings folder when the host names it.
	static std::string settings;
	static std::string saves;
	static std::string host;
	// The format text is a translation known only at run time, hence fmt::runtime. One argument is
	// supplied, so a translation with a second {} would make fmt throw.
	settings = fmt::format(fmt::runtime(TranslateText("The game's settings are kept in vhorak.ini in {} (--config-dir names another folder). Removing the file gives every setting its default again.")),
	    PlatformPath(GetConfigPath()));
	saves = fmt::format(fmt::runtime(TranslateText("Heroes and saved games are kept in {} (--save-dir names another folder).")), PlatformPath(GetPrefPath()));
	host = hostSettingsFolder.empty() ? std::string()
	                                  : fmt::format(fmt::runtime(TranslateText("The display settings of the game's window (display.json, host.json) are kept in {}.")), hostSettingsFolder);
	static std::vector<std::string_view> paragraphs;
	paragraphs = {
		"Getting help",
		"",
		"The README that comes with the game tells how to start it, which game data it needs and what it does not do yet.",
		"",
		settings,
		"",
		saves,
	};
	// The separating blank line goes in together with the host paragraph; without a host folder
	// neither is added, which avoids a run of blank lines.
	if (!host.empty())
		paragraphs.insert(paragraphs.end(), { "", host });
	paragraphs.insert(paragraphs.end(),
	    {
	        "",
	        "Start the game with --verbose --log-to-file FILE to keep a log of what it does. A fatal error names the file or the reason that stopped the game.",
	        "",
	        "When you report a problem to the developers, give the log, the text of the error and the steps that lead to it.",
	    });
	return paragraphs;
}

const std::vector<std::string_view> &CreditsParagraphs()
{
	// The views point to string literals, which last for the whole program, so this list can be
	// kept and returned by reference.
	static const std::vector<std::string_view> paragraphs {
		"Skarvendel",
		"",
		"Written by the Skarvendel developers.",
		"",
		"Built on SDL2, SDL2_image, Lua, Boost, Asio, OpenSSL, libsodium, libsndfile, speexdsp, zlib, libdeflate, libbz2, libzip, libpng, libwebp, meshoptimizer, tinygltf, FreeType, HarfBuzz, Vulkan, glslang, Dear ImGui, nlohmann-json, toml++, fmt and spdlog, each under its authors' licence.",
		"",
		"The game data is the player's own copy; none comes with the program.",
		"",
		"Thank you for playing.",
	};
	return paragraphs;
}

std::vector<std::string> TextScreenLines(const std::vector<std::string_view> &paragraphs)
{
	std::vector<std::string> lines;
	for (const std::string_view paragraph : paragraphs) {
		// A blank paragraph becomes one empty line here and reaches neither the translation nor
		// the wrapping.
		if (paragraph.empty()) {
			lines.emplace_back();
			continue;
		}
		const std::string wrapped = GetMenuServices().WordWrapText(TranslateText(paragraph), ColumnWidth, LineFontSize, 1);
		std::size_t start = 0;
		// The bound includes the size so that text after the last break, even empty text, gives a
		// line. For "ab\ncd" (size 5) the first pass takes 0 to 2 and moves to 3; the second finds
		// no break, is clamped to 5, takes "cd" and moves to 6, which ends the loop.
		while (start <= wrapped.size()) {
			const std::size_t end = std::min(wrapped.find('\n', start), wrapped.size());
			lines.push_back(wrapped.substr(start, end - start));
			start = end + 1;
		}
	}
	return lines;
}

void ShowSupportScreen(std::string_view hostSettingsFolder)
{
	ShowTextScreen("Support", SupportParagraphs(hostSettingsFolder));
}

void ShowCreditsScreen()
{
	ShowTextScreen("Credits", CreditsParagraphs());
}

} // namespace morvellian
