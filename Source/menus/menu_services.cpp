#include "menus/menu_services.hpp"

#include <algorithm>

#include "utils/service_slot.hpp"

namespace morvellian {

namespace {

ServiceSlot<MenuServices> slot;

} // namespace

MenuServices &GetMenuServices()
{
	return slot.Get();
}

MenuServices *SetMenuServices(MenuServices *services)
{
	return slot.Set(services);
}

std::string MenuServices::WordWrapText(std::string_view text, int width, int fontSize, int spacing)
{
	std::string wrapped;
	const int space = MeasureTextWidth(" ", fontSize, spacing);
	int lineWidth = -1; // -1: the line is empty
	size_t at = 0;
	while (at <= text.size()) {
		const size_t end = std::min(text.find_first_of(" \n", at), text.size());
		const std::string_view word = text.substr(at, end - at);
		const int wordWidth = MeasureTextWidth(word, fontSize, spacing);
		if (lineWidth < 0) {
			lineWidth = wordWidth;
		} else if (lineWidth + space + wordWidth <= width) {
			wrapped.push_back(' ');
			lineWidth += space + wordWidth;
		} else {
			wrapped.push_back('\n');
			lineWidth = wordWidth;
		}
		wrapped.append(word);
		if (end < text.size() && text[end] == '\n') {
			wrapped.push_back('\n');
			lineWidth = -1;
		}
		at = end + 1;
	}
	return wrapped;
}

int MenuServices::GetTextLineHeight(std::string_view text, int fontSize)
{
	(void)text;
	return fontSize + 3;
}

int MenuServices::RunV2SoundImport(int variant)
{
	(void)variant;
	return 1;
}

} // namespace morvellian
