#pragma once
// The main menu's "Support" and "Show Credits": the project's own texts, translated paragraph by
// paragraph and wrapped, as a text page (a list screen of lines, none of which can be chosen, published to
// the host with every line disabled) that scrolls with the arrow keys, the page keys, Home, End, the mouse
// wheel and its scroll bar. Escape returns to the main menu.
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// `hostSettingsFolder`: where the host keeps its own settings (none without a host that names it).
void ShowSupportScreen(std::string_view hostSettingsFolder = {});
void ShowCreditsScreen();

/// The untranslated paragraphs of the two texts (an empty one is a blank line); the support text's
/// paragraphs on the folders are translated already and name this run's folders (valid until the next call).
[[nodiscard]] const std::vector<std::string_view> &SupportParagraphs(std::string_view hostSettingsFolder = {});
[[nodiscard]] const std::vector<std::string_view> &CreditsParagraphs();

/// The lines of the paragraphs, each translated and wrapped to the screen's column.
[[nodiscard]] std::vector<std::string> TextScreenLines(const std::vector<std::string_view> &paragraphs);

} // namespace morvellian
