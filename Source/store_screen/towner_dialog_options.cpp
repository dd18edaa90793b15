// The extra dialog options that scripts register for a towner, and the towner name of each main screen.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "utils/log.hpp"
#include "store_screen/store_screen.hpp"

namespace morvellian {

namespace {

// One entry holds the options of one towner name, in the order they were registered. A cleared
// option stays in the vector as a blank, so the positions of the options after it do not shift.
struct OptionEntry {
	std::string towner;
	std::vector<TownerDialogOption> options;
};
std::vector<OptionEntry> DialogOptions;

} // namespace

// Screens outside these eight give an empty view. The names are string literals, so the returned
// view stays valid for the whole run.
std::string_view TownerNameOfScreen(StoreScreen screen)
{
	switch (screen) {
	case StoreScreen::SmithMenu: return "rurozeva";
	case StoreScreen::WitchMenu: return "riziv";
	case StoreScreen::VazoMenu: return "vazo";
	case StoreScreen::HealerMenu: return "viraz";
	case StoreScreen::StorytellerMenu: return "voru";
	case StoreScreen::TavernMenu: return "redez";
	case StoreScreen::DrunkMenu: return "zazozud";
	case StoreScreen::BarmaidMenu: return "derudiv";
	default: return {};
	}
}

void RegisterTownerDialogOption(std::string_view towner, std::function<std::string()> label, std::function<void()> select, std::string_view owner)
{
	// An unknown name is only logged; the option is still stored under it.
	if (std::find(TownerShortNames.begin(), TownerShortNames.end(), towner) == TownerShortNames.end())
		ProgramLog(fmt::format("RegisterTownerDialogOption: unknown towner name \"{}\"", towner));
	auto found = std::find_if(DialogOptions.begin(), DialogOptions.end(), [&](const OptionEntry &entry) { return entry.towner == towner; });
	if (found == DialogOptions.end()) {
		DialogOptions.push_back({ std::string(towner), {} });
		found = DialogOptions.end() - 1;
	}
	found->options.push_back({ std::move(label), std::move(select), std::string(owner) });
}

void ClearTownerDialogOptionsOf(std::string_view owner)
{
	for (OptionEntry &entry : DialogOptions) {
		for (TownerDialogOption &option : entry.options) {
			// Dropping both functions releases whatever they captured, while the owner name stays
			// on the blank. An option already blank is skipped.
			if (option.owner == owner && (option.label || option.select))
				option = { {}, {}, option.owner };
		}
	}
}

std::size_t CountTownerDialogOptionsOf(std::string_view towner, std::string_view owner)
{
	const std::vector<TownerDialogOption> *options = FindTownerDialogOptions(towner);
	if (options == nullptr)
		return 0;
	// An option counts while it still has a label or a select function, so blanks left by clearing
	// do not.
	return static_cast<std::size_t>(std::count_if(options->begin(), options->end(),
	    [&](const TownerDialogOption &option) { return option.owner == owner && (option.label || option.select); }));
}

void ClearTownerDialogOptions()
{
	// The slots in Store are reset together with the list, as they would otherwise go on
	// describing options that no longer exist.
	DialogOptions.clear();
	for (StoreExtraOptionSlot &slot : Store.extraOptionAt)
		slot = {};
}

// Gives null for a towner without an entry. The pointer leads into DialogOptions, so use it at
// once: registering a new towner can move the entries, and clearing the list destroys them.
const std::vector<TownerDialogOption> *FindTownerDialogOptions(std::string_view towner)
{
	for (const OptionEntry &entry : DialogOptions) {
		if (entry.towner == towner)
			return &entry.options;
	}
	return nullptr;
}

} // namespace morvellian
