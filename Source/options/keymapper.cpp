// Key and pad mappings: the action lists, the name tables, binding, lookup, loading and saving.
#include "options/keymapper.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "data/ini.hpp"
#include "options/controller_buttons.hpp"
#include "options/settings_file.hpp"
#include "text/translate.hpp"
#include "utils/log.hpp"

namespace morvellian {

// Pad actions compare this with the layout their binding texts were built for whenever a text is
// read, so a change needs no walk over the actions.
uint8_t ControllerLayout = 0;

namespace {

// The position is the button index. The texts are shown and also stored in the settings, so a
// renamed button makes older stored bindings unknown.
constexpr std::array<std::string_view, PadmapperOptions::ButtonCount> PadButtonNames {
	"", "", "LT", "RT", "A", "B", "X", "Y", "LS", "RS", "LB", "RB", "Start", "Select", "Up", "Down", "Left", "Right"
};

/// The pattern with its one "{}" filled by the index.
std::string FormatIndexed(std::string_view pattern, uint32_t index)
{
	// The pattern can come from a translation, so it is only checked at run time; a malformed one
	// throws and is returned unfilled.
	try {
		return fmt::format(fmt::runtime(pattern), index);
	} catch (const fmt::format_error &) {
		return std::string(pattern);
	}
}

/// The first `count` code points of a UTF-8 text.
std::string_view FirstCodePoints(std::string_view text, std::size_t count)
{
	std::size_t end = 0;
	while (end < text.size() && count > 0) {
		++end;
		// Continuation bytes (10xxxxxx) go along with their lead byte, so the cut never splits a
		// code point. "Start" with a count of 3 gives "Sta"; a shorter text comes back whole.
		while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
			++end;
		--count;
	}
	return text.substr(0, end);
}

/// The name of a translated, possibly numbered action name, kept in `cache` for a numbered one.
std::string_view ActionDisplayName(const char *name, uint32_t index, std::string &cache)
{
	const std::string_view translated = TranslateText(name);
	if (index == 0)
		return translated;
	// The returned view points into the cache, so it holds only until the name of the same action
	// is asked for again.
	cache = FormatIndexed(translated, index);
	return cache;
}

} // namespace

std::string_view GetControllerButtonName(uint8_t /*layout*/, ControllerButton button)
{
	return button < PadButtonNames.size() ? PadButtonNames[button] : std::string_view();
}

// Keyboard

KeymapperOptions::Action::Action(KeymapperOptions &owner, std::string_view key, const char *name, const char *description,
    uint32_t defaultKey, ActionHandler pressed, ActionHandler released, ActionEnabled enable, uint32_t index)
    : OptionEntryBase(key, OptionEntryFlags::None, name, description)
    , actionPressed(std::move(pressed))
    , actionReleased(std::move(released))
    , owner_(owner)
    , defaultKey_(defaultKey)
    , enable_(std::move(enable))
    , index_(index)
{
	// The base received the raw pattern, so the key is replaced before anything is loaded;
	// otherwise all actions of a numbered family would share one settings entry.
	if (index_ != 0) {
		formattedKey_ = FormatIndexed(key, index_);
		key_ = formattedKey_;
	}
}

std::string_view KeymapperOptions::Action::GetName() const
{
	return ActionDisplayName(name_, index_, formattedName_);
}

std::string_view KeymapperOptions::Action::GetValueDescription() const
{
	return boundKey_ == 0 ? std::string_view() : owner_.KeyName(boundKey_);
}

bool KeymapperOptions::Action::SetValue(uint32_t code)
{
	// Checked before any change, so a refused code leaves the old binding in place. 0 has no name
	// but passes, as it means unbound.
	if (code != 0 && !owner_.keyNames_.contains(code))
		return false;
	// boundKey_ and the owner's keyToAction_ must change together: a bound action is always in the
	// map under its own key. Binding the same key again works, since its entry is removed here and
	// added back below.
	if (boundKey_ != 0) {
		owner_.keyToAction_.erase(boundKey_);
		boundKey_ = 0;
	}
	if (code != 0) {
		if (const auto it = owner_.keyToAction_.find(code); it != owner_.keyToAction_.end()) {
			LogInfo("Keymapper: key '{}' is already bound to action '{}', overwriting", code, it->second->name_);
			// Only the previous holder's own field is cleared; its map entry is overwritten by the
			// assignment below.
			it->second->boundKey_ = 0;
		}
		owner_.keyToAction_[code] = this;
		boundKey_ = code;
	}
	return true;
}

void KeymapperOptions::Action::LoadFromIni(std::string_view section)
{
	// Three cases are kept apart: no entry gives the default, an empty entry means unbound, and a
	// name is looked up exactly, letter case included. Of several entries the last one counts.
	const auto values = GetOptionsIni().GetValues(section, key_);
	if (values.empty()) {
		SetValue(defaultKey_);
		return;
	}
	const std::string &text = values.back().value;
	if (text.empty()) {
		SetValue(0);
		return;
	}
	if (const auto it = owner_.nameToKey_.find(text); it != owner_.nameToKey_.end()) {
		SetValue(it->second);
		return;
	}
	LogInfo("Keymapper: unknown key '{}'", text);
	SetValue(defaultKey_);
}

void KeymapperOptions::Action::SaveToIni(std::string_view section) const
{
	if (boundKey_ == 0) {
		// An empty value is written because a missing entry would bring the default key back on
		// the next load.
		GetOptionsIni().SetString(section, key_, std::string_view());
		return;
	}
	const std::string_view name = owner_.KeyName(boundKey_);
	if (name.empty()) {
		if (IsLogLevel(SDL_LOG_PRIORITY_VERBOSE))
			LogVerbose("Keymapper: no name found for key {} bound to {}", boundKey_, key_);
		return;
	}
	GetOptionsIni().SetString(section, key_, name);
}

KeymapperOptions::KeymapperOptions()
    : OptionCategoryBase("Keymapping", "Keymapping", "Keymapping Settings")
{
	for (char c = 'A'; c <= 'Z'; ++c)
		AddKeyName(static_cast<uint32_t>(c), std::string(1, c));
	for (char c = '0'; c <= '9'; ++c)
		AddKeyName(static_cast<uint32_t>(c), std::string(1, c));
	for (uint32_t i = 1; i <= 12; ++i)
		AddKeyName(0x4000003A + i - 1, fmt::format("F{}", i));
	// F13 does not follow F12 (0x40000045) but starts a second range, so F24 is 0x40000068 + 11 =
	// 0x40000073.
	for (uint32_t i = 13; i <= 24; ++i)
		AddKeyName(0x40000068 + i - 13, fmt::format("F{}", i));
	AddKeyName(0x40000062, "KEYPADNUM 0");
	for (uint32_t i = 1; i <= 9; ++i)
		AddKeyName(0x40000059 + i - 1, fmt::format("KEYPADNUM {}", i));

	static constexpr std::pair<uint32_t, std::string_view> FixedNames[] {
		{ 0x400000E2, "LALT" },
		{ 0x400000E6, "RALT" },
		{ 32, "SPACE" },
		{ 0x400000E4, "RCONTROL" },
		{ 0x400000E0, "LCONTROL" },
		{ 0x40000046, "PRINT" },
		{ 0x40000048, "PAUSE" },
		{ 9, "TAB" },
		{ 0x80000002, "MMOUSE" },
		{ 0x80000004, "X1MOUSE" },
		{ 0x80000005, "X2MOUSE" },
		{ 0x80010000, "SCROLLUPMOUSE" },
		{ 0x80010001, "SCROLLDOWNMOUSE" },
		{ 0x80010002, "SCROLLLEFTMOUSE" },
		{ 0x80010003, "SCROLLRIGHTMOUSE" },
		{ 96, "`" },
		{ 91, "[" },
		{ 93, "]" },
		{ 92, "\\" },
		{ 59, ";" },
		{ 39, "'" },
		{ 44, "," },
		{ 46, "." },
		{ 47, "/" },
		{ 8, "BACKSPACE" },
		{ 0x40000039, "CAPSLOCK" },
		{ 0x40000047, "SCROLLLOCK" },
		{ 0x40000049, "INSERT" },
		{ 127, "DELETE" },
		{ 0x4000004A, "HOME" },
		{ 0x4000004D, "END" },
		{ 0x40000054, "KEYPAD /" },
		{ 0x40000055, "KEYPAD *" },
		{ 0x40000058, "KEYPAD ENTER" },
		{ 0x40000063, "KEYPAD DECIMAL" },
	};
	for (const auto &[code, name] : FixedNames)
		AddKeyName(code, std::string(name));
}

void KeymapperOptions::AddKeyName(uint32_t code, std::string name)
{
	// The first name given to a code stays. Both maps are filled together, since loading goes from
	// name to code and saving from code to name; the name is copied into the first before it is
	// moved into the second.
	if (keyNames_.contains(code))
		return;
	nameToKey_.emplace(name, code);
	keyNames_.emplace(code, std::move(name));
}

std::vector<OptionEntryBase *> KeymapperOptions::GetEntries()
{
	std::vector<OptionEntryBase *> entries;
	for (Action &action : actions_)
		entries.push_back(&action);
	return entries;
}

void KeymapperOptions::AddAction(std::string_view key, const char *name, const char *description, uint32_t defaultKey,
    ActionHandler pressed, ActionHandler released, ActionEnabled enable, uint32_t index)
{
	actions_.emplace_front(*this, key, name, description, defaultKey, std::move(pressed), std::move(released), std::move(enable), index);
}

void KeymapperOptions::CommitActions()
{
	// AddAction inserts at the head, so one reversal restores the order of the calls, and a
	// further one would turn it round again. Reversing relinks the nodes without moving them, so
	// pointers to actions in keyToAction_ stay valid.
	actions_.reverse();
}

// An action is returned even when its enable predicate says no, unlike in the pad lookup, so the
// caller has to ask IsEnabled itself.
const KeymapperOptions::Action *KeymapperOptions::FindAction(uint32_t code) const
{
	const auto it = keyToAction_.find(code);
	return it != keyToAction_.end() ? it->second : nullptr;
}

std::string_view KeymapperOptions::KeyNameForAction(std::string_view actionKey) const
{
	for (const Action &action : actions_) {
		if (action.GetKey() == actionKey && action.boundKey_ != 0)
			return KeyName(action.boundKey_);
	}
	return {};
}

std::string_view KeymapperOptions::KeyName(uint32_t code) const
{
	const auto it = keyNames_.find(code);
	return it != keyNames_.end() ? std::string_view(it->second) : std::string_view();
}

uint32_t KeymapperOptions::KeyCode(std::string_view name) const
{
	const auto it = nameToKey_.find(std::string(name));
	return it != nameToKey_.end() ? it->second : 0;
}

// Gamepad

PadmapperOptions::Action::Action(std::string_view key, const char *name, const char *description, uint16_t defaultInput,
    ActionHandler pressed, ActionHandler released, ActionEnabled enable, uint32_t index, const PadmapperOptions &owner)
    : OptionEntryBase(key, OptionEntryFlags::None, name, description)
    , actionPressed(std::move(pressed))
    , actionReleased(std::move(released))
    , owner_(owner)
    , defaultInput_(defaultInput)
    , enable_(std::move(enable))
    , index_(index)
{
	if (index_ != 0) {
		formattedKey_ = FormatIndexed(key, index_);
		key_ = formattedKey_;
	}
}

std::string_view PadmapperOptions::Action::GetName() const
{
	return ActionDisplayName(name_, index_, formattedName_);
}

bool PadmapperOptions::Action::SetValue(uint16_t input)
{
	// Inputs 1 to 255 would be a modifier without a button; they are stored as 0, so an unbound
	// action has no modifier either. Other actions are left alone, as inputs may be shared.
	boundInput_ = 0;
	if (input >= 256)
		boundInput_ = input;
	UpdateValueDescription();
	return true;
}

void PadmapperOptions::Action::UpdateValueDescription() const
{
	// Recorded before the early return, so that an unbound action also counts as up to date and is
	// not rebuilt on each read after a layout change.
	descriptionLayout_ = ControllerLayout;
	if (GetButton() == 0) {
		fullText_.clear();
		shortText_.clear();
		return;
	}
	const std::string_view button = GetControllerButtonName(descriptionLayout_, GetButton());
	if (GetModifier() == 0) {
		fullText_ = button;
		shortText_ = FirstCodePoints(button, 3);
		return;
	}
	const std::string_view modifier = GetControllerButtonName(descriptionLayout_, GetModifier());
	fullText_ = fmt::format("{}+{}", modifier, button);
	// Each part is shortened on its own: LB with Start gives "LB+Start" in full and "LB+Sta" here.
	shortText_ = fmt::format("{}+{}", FirstCodePoints(modifier, 3), FirstCodePoints(button, 3));
}

std::string_view PadmapperOptions::Action::GetValueDescription(bool useShortName) const
{
	// The returned view points into the cached texts, so a rebuild or a new binding ends its
	// validity.
	if (descriptionLayout_ != ControllerLayout)
		UpdateValueDescription();
	return useShortName ? shortText_ : fullText_;
}

void PadmapperOptions::Action::LoadFromIni(std::string_view section)
{
	const auto values = GetOptionsIni().GetValues(section, key_);
	if (values.empty()) {
		SetValue(defaultInput_);
		return;
	}
	const std::string_view text = values.back().value;
	std::string_view modifierName;
	std::string_view buttonName = text;
	// The part before the first plus is the modifier, and everything from a second plus on is
	// dropped: "LB+A+X" reads as LB (10) with A (4), giving 4 * 256 + 10 = 1034.
	if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
		modifierName = text.substr(0, plus);
		buttonName = text.substr(plus + 1);
		buttonName = buttonName.substr(0, buttonName.find('+'));
	}
	int modifier = 0;
	if (!modifierName.empty()) {
		modifier = owner_.ButtonIndex(modifierName);
		if (modifier < 0) {
			LogWarn("Padmapper: unknown button '{}'", modifierName);
			SetValue(defaultInput_);
			return;
		}
	}
	// An empty name yields index 0, hence an input below 256 and an unbound action; only an
	// unknown name falls back to the default.
	const int button = owner_.ButtonIndex(buttonName);
	if (button < 0) {
		LogWarn("Padmapper: unknown button '{}'", buttonName);
		SetValue(defaultInput_);
		return;
	}
	SetValue(static_cast<uint16_t>(button * 256 + modifier));
}

void PadmapperOptions::Action::SaveToIni(std::string_view section) const
{
	if (GetButton() == 0) {
		GetOptionsIni().SetString(section, key_, std::string_view());
		return;
	}
	const std::string_view button = owner_.ButtonName(GetButton());
	// Without a name there is nothing that could be loaded back, so the stored entry is left as it
	// was.
	if (button.empty()) {
		LogVerbose("Padmapper: no name found for button {} bound to {}", GetButton(), key_);
		return;
	}
	if (GetModifier() == 0) {
		GetOptionsIni().SetString(section, key_, button);
		return;
	}
	const std::string_view modifier = owner_.ButtonName(GetModifier());
	if (modifier.empty()) {
		LogVerbose("Padmapper: no name found for modifier button {} bound to {}", GetModifier(), key_);
		return;
	}
	GetOptionsIni().SetString(section, key_, fmt::format("{}+{}", modifier, button));
}

PadmapperOptions::PadmapperOptions()
    : OptionCategoryBase("Padmapping", "Padmapping", "Padmapping Settings")
{
	// emplace keeps the first entry of a name, so the empty name shared by 0 and 1 leads to 0.
	// Loading an empty value as unbound relies on this.
	for (std::size_t i = 0; i < PadButtonNames.size(); ++i) {
		buttonNames_.emplace_back(PadButtonNames[i]);
		nameToButton_.emplace(PadButtonNames[i], static_cast<ControllerButton>(i));
	}
}

std::vector<OptionEntryBase *> PadmapperOptions::GetEntries()
{
	std::vector<OptionEntryBase *> entries;
	for (Action &action : actions_)
		entries.push_back(&action);
	return entries;
}

void PadmapperOptions::AddAction(std::string_view key, const char *name, const char *description, uint16_t defaultInput,
    ActionHandler pressed, ActionHandler released, ActionEnabled enable, uint32_t index)
{
	// After the reversal a new head would land before the earlier actions and break the order of
	// the calls.
	if (committed_)
		return;
	actions_.emplace_front(key, name, description, defaultInput, std::move(pressed), std::move(released), std::move(enable), index, *this);
}

void PadmapperOptions::CommitActions()
{
	if (committed_)
		return;
	actions_.reverse();
	committed_ = true;
}

const PadmapperOptions::Action *PadmapperOptions::FindAction(ControllerButton button, const ModifierHeld &isModifierHeld) const
{
	// Combinations are tried first so that a held modifier wins: with LB held, A picks LB+A over
	// plain A. An empty predicate skips them all, and among several matches the first in list
	// order is taken.
	for (const Action &action : actions_) {
		if (action.GetModifier() != 0 && action.GetButton() == button && isModifierHeld && isModifierHeld(action.GetBoundInput())
		    && action.IsEnabled())
			return &action;
	}
	for (const Action &action : actions_) {
		if (action.GetModifier() == 0 && action.GetButton() == button && action.IsEnabled())
			return &action;
	}
	return nullptr;
}

std::string_view PadmapperOptions::InputNameForAction(std::string_view actionKey, bool useShortName) const
{
	for (const Action &action : actions_) {
		if (action.GetKey() == actionKey && action.GetButton() != 0)
			return action.GetValueDescription(useShortName);
	}
	return {};
}

uint16_t PadmapperOptions::ButtonComboForAction(std::string_view actionKey) const
{
	// Unbound actions are passed over, so a later one with the same key can still answer. 0 is
	// unambiguous, since bound inputs start at 256.
	for (const Action &action : actions_) {
		if (action.GetKey() == actionKey && action.GetButton() != 0)
			return action.GetBoundInput();
	}
	return 0;
}

std::string_view PadmapperOptions::ButtonName(ControllerButton button) const
{
	return button < buttonNames_.size() ? std::string_view(buttonNames_[button]) : std::string_view();
}

int PadmapperOptions::ButtonIndex(std::string_view name) const
{
	// The result is an int so that -1 stays apart from 0, the valid answer for the empty name.
	const auto it = nameToButton_.find(std::string(name));
	return it != nameToButton_.end() ? it->second : -1;
}

} // namespace morvellian
