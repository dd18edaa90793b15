#pragma once
// Key and pad mappings: the keyboard and gamepad commands of the game as option entries.
//
// Each action has a settings key, a display name, a description, a default binding and the handlers its
// input runs. The start-up adds every action (`AddAction`) and commits the list (`CommitActions`) before
// the settings are loaded; the input dispatcher then finds the action of a key code or a gamepad button.
//
// Key codes are SDL key codes with the letters in upper case, plus mouse buttons (0x80000000 + SDL button
// number) and wheel steps (0x80010000 + 0 up, 1 down, 2 left, 3 right); only codes with a name in the key
// names table can be bound, one action per key. A gamepad input is button x 256 + modifier (0 = none); an
// input below 256 is unbound, and several actions may share an input.
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "options/option_entries.hpp"

namespace morvellian {

/// A gamepad input by its index in the padmapper's button names table (0 = none).
using ControllerButton = uint8_t;

using ActionHandler = std::function<void()>;
using ActionEnabled = std::function<bool()>;

struct KeymapperOptions : OptionCategoryBase {
	class Action final : public OptionEntryBase {
	public:
		Action(KeymapperOptions &owner, std::string_view key, const char *name, const char *description, uint32_t defaultKey,
		    ActionHandler pressed, ActionHandler released, ActionEnabled enable, uint32_t index);

		[[nodiscard]] std::string_view GetName() const override;
		[[nodiscard]] OptionEntryType GetType() const override { return OptionEntryType::Key; }
		[[nodiscard]] std::string_view GetValueDescription() const override;
		void LoadFromIni(std::string_view section) override;
		void SaveToIni(std::string_view section) const override;

		/// Binds the key (0 unbinds); false, with nothing changed, for a code without a name. A key bound
		/// to another action moves to this one.
		bool SetValue(uint32_t code);

		[[nodiscard]] uint32_t GetBoundKey() const { return boundKey_; }
		[[nodiscard]] uint32_t GetDefaultKey() const { return defaultKey_; }
		[[nodiscard]] uint32_t GetIndex() const { return index_; }
		/// True without an enable predicate, else its answer.
		[[nodiscard]] bool IsEnabled() const { return !enable_ || enable_(); }

		ActionHandler actionPressed;
		ActionHandler actionReleased;

	private:
		friend struct KeymapperOptions;
		KeymapperOptions &owner_;
		uint32_t defaultKey_;
		ActionEnabled enable_;
		uint32_t boundKey_ = 0;
		uint32_t index_;
		std::string formattedKey_;
		mutable std::string formattedName_;
	};

	KeymapperOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	/// Adds an action at the head of the list. With an index other than 0 the key is a pattern with one
	/// "{}" that the index fills ("BeltItem{}", 3 gives "BeltItem3"), and the name a pattern likewise.
	void AddAction(std::string_view key, const char *name, const char *description, uint32_t defaultKey, ActionHandler pressed,
	    ActionHandler released = nullptr, ActionEnabled enable = nullptr, uint32_t index = 0);
	/// Puts the actions in the order of the AddAction calls.
	void CommitActions();

	/// The action bound to the key, or null.
	[[nodiscard]] const Action *FindAction(uint32_t code) const;
	/// The name of the key bound to the first bound action with the key; empty when there is none.
	[[nodiscard]] std::string_view KeyNameForAction(std::string_view actionKey) const;
	/// The settings-file name of a key code, empty when it has none.
	[[nodiscard]] std::string_view KeyName(uint32_t code) const;
	/// The key code of a settings-file name, 0 when unknown.
	[[nodiscard]] uint32_t KeyCode(std::string_view name) const;
	[[nodiscard]] std::size_t KeyNameCount() const { return keyNames_.size(); }

private:
	void AddKeyName(uint32_t code, std::string name);

	std::forward_list<Action> actions_;
	std::unordered_map<uint32_t, Action *> keyToAction_;
	std::unordered_map<uint32_t, std::string> keyNames_;
	std::unordered_map<std::string, uint32_t> nameToKey_;
};

struct PadmapperOptions : OptionCategoryBase {
	class Action final : public OptionEntryBase {
	public:
		Action(std::string_view key, const char *name, const char *description, uint16_t defaultInput, ActionHandler pressed,
		    ActionHandler released, ActionEnabled enable, uint32_t index, const PadmapperOptions &owner);

		[[nodiscard]] std::string_view GetName() const override;
		[[nodiscard]] OptionEntryType GetType() const override { return OptionEntryType::PadKey; }
		/// The full binding text.
		[[nodiscard]] std::string_view GetValueDescription() const override { return GetValueDescription(false); }
		/// The full or short binding text, rebuilt first when the controller layout changed.
		[[nodiscard]] std::string_view GetValueDescription(bool useShortName) const;
		void LoadFromIni(std::string_view section) override;
		void SaveToIni(std::string_view section) const override;

		/// Replaces the binding; an input below 256 leaves the action unbound. Always true.
		bool SetValue(uint16_t input);
		/// Rebuilds the binding texts for the current controller layout.
		void UpdateValueDescription() const;

		[[nodiscard]] uint16_t GetBoundInput() const { return boundInput_; }
		[[nodiscard]] uint16_t GetDefaultInput() const { return defaultInput_; }
		[[nodiscard]] ControllerButton GetButton() const { return static_cast<ControllerButton>(boundInput_ >> 8); }
		[[nodiscard]] ControllerButton GetModifier() const { return static_cast<ControllerButton>(boundInput_ & 0xFF); }
		[[nodiscard]] uint32_t GetIndex() const { return index_; }
		[[nodiscard]] bool IsEnabled() const { return !enable_ || enable_(); }

		ActionHandler actionPressed;
		ActionHandler actionReleased;

	private:
		const PadmapperOptions &owner_;
		uint16_t boundInput_ = 0;
		uint16_t defaultInput_;
		ActionEnabled enable_;
		mutable uint8_t descriptionLayout_ = 0;
		mutable std::string fullText_;
		mutable std::string shortText_;
		uint32_t index_;
		std::string formattedKey_;
		mutable std::string formattedName_;
	};

	/// Answers whether the modifier of a bound input (button x 256 + modifier) is held.
	using ModifierHeld = std::function<bool(uint16_t input)>;

	PadmapperOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	/// As the keymapper's; ignored once the list is committed.
	void AddAction(std::string_view key, const char *name, const char *description, uint16_t defaultInput, ActionHandler pressed,
	    ActionHandler released = nullptr, ActionEnabled enable = nullptr, uint32_t index = 0);
	/// Puts the actions in the order of the AddAction calls; only the first call acts.
	void CommitActions();

	/// The enabled action that the button triggers: an action with a modifier whose modifier is held
	/// first, else one without a modifier; null when neither exists.
	[[nodiscard]] const Action *FindAction(ControllerButton button, const ModifierHeld &isModifierHeld) const;
	/// The binding text of the first action with the key that has a button; empty otherwise.
	[[nodiscard]] std::string_view InputNameForAction(std::string_view actionKey, bool useShortName = false) const;
	/// The bound input of the first action with the key that has a button; 0 otherwise.
	[[nodiscard]] uint16_t ButtonComboForAction(std::string_view actionKey) const;

	/// The settings-file name of a button index ("A", "Start" ...); empty for 0, 1 and indexes out of range.
	[[nodiscard]] std::string_view ButtonName(ControllerButton button) const;
	/// The index of a settings-file button name, or -1 when unknown (the empty name is 0).
	[[nodiscard]] int ButtonIndex(std::string_view name) const;

	static constexpr std::size_t ButtonCount = 18;

private:
	std::forward_list<Action> actions_;
	bool committed_ = false;
	std::vector<std::string> buttonNames_;
	std::unordered_map<std::string, ControllerButton> nameToButton_;
};

} // namespace morvellian
