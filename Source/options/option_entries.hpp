#pragma once
// Typed option entries and the option category base.
//
// An entry knows its settings-file key, its untranslated display name and description (message ids),
// describes its value as text, loads and saves itself through the settings record (options/settings_file)
// and, for the list kinds, presents its value as a choice among list items. Game code reads values
// directly (operator*); setters run the change callback that the reacting module installed.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/enum_flags.hpp"

namespace morvellian {

enum class OptionEntryFlags : uint8_t {
	None = 0,
	Invisible = 0x01,    ///< never listed by the settings screen
	OnlyAshmourn = 0x08, ///< listed only while the expansion is the active game
	OnlyVhorak = 0x10,   ///< listed only while the classic game is the active game
	RecreateUi = 0x20,   ///< a change from the settings screen rebuilds the front-end interface
};

constexpr OptionEntryFlags operator|(OptionEntryFlags a, OptionEntryFlags b)
{
	return static_cast<OptionEntryFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr OptionEntryFlags operator&(OptionEntryFlags a, OptionEntryFlags b)
{
	return static_cast<OptionEntryFlags>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr OptionEntryFlags operator~(OptionEntryFlags a)
{
	return static_cast<OptionEntryFlags>(~static_cast<uint8_t>(a));
}

enum class OptionEntryType : uint8_t {
	Boolean = 0,
	List = 1,
	Key = 2,
	PadKey = 3,
	Action = 4,
};

/// A non-owning reference to a callable that takes and returns nothing: a plain function, or an object
/// that outlives the entry holding the reference.
class OptionCallback {
public:
	OptionCallback() = default;
	OptionCallback(void (*function)())
	    : invoke_([](Target t) { t.function(); })
	{
		target_.function = function;
	}
	template <typename F>
	requires(!std::is_convertible_v<F &, void (*)()> && std::is_invocable_v<F &>)
	    OptionCallback(F &callable)
	    : invoke_([](Target t) { (*static_cast<F *>(t.object))(); })
	{
		target_.object = &callable;
	}

	void operator()() const { invoke_(target_); }
	[[nodiscard]] bool IsSet() const { return invoke_ != nullptr; }

private:
	union Target {
		void *object;
		void (*function)();
	};
	Target target_ { nullptr };
	void (*invoke_)(Target) = nullptr;
};

class OptionEntryBase {
public:
	OptionEntryBase(std::string_view key, OptionEntryFlags flags, const char *name, const char *description)
	    : flags_(flags)
	    , key_(key)
	    , name_(name)
	    , description_(description)
	{
	}
	OptionEntryBase(const OptionEntryBase &) = delete;
	OptionEntryBase &operator=(const OptionEntryBase &) = delete;

	[[nodiscard]] virtual std::string_view GetName() const;
	[[nodiscard]] virtual OptionEntryType GetType() const = 0;
	[[nodiscard]] virtual std::string_view GetValueDescription() const = 0;
	virtual void LoadFromIni(std::string_view section) = 0;
	virtual void SaveToIni(std::string_view section) const = 0;

	[[nodiscard]] std::string_view GetDescription() const;
	[[nodiscard]] OptionEntryFlags GetFlags() const { return flags_; }
	/// Replaces the flags (the display code hides or shows entries at run time).
	void SetFlags(OptionEntryFlags flags) { flags_ = flags; }
	[[nodiscard]] std::string_view GetKey() const { return key_; }
	/// The untranslated display name and description (message ids).
	[[nodiscard]] const char *GetRawName() const { return name_; }
	[[nodiscard]] const char *GetRawDescription() const { return description_; }

	/// Installs the change callback; a later call replaces it.
	void SetValueChangedCallback(OptionCallback callback);

protected:
	~OptionEntryBase() = default;
	void NotifyValueChanged() const;

	OptionEntryFlags flags_;
	std::string_view key_;
	const char *name_;
	const char *description_;
	OptionCallback callback_;
	bool callbackEngaged_ = false;
};

class OptionEntryBoolean : public OptionEntryBase {
public:
	OptionEntryBoolean(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, bool defaultValue)
	    : OptionEntryBase(key, flags, name, description)
	    , defaultValue_(defaultValue)
	    , value_(defaultValue)
	{
	}

	[[nodiscard]] bool operator*() const { return value_; }
	[[nodiscard]] bool GetDefault() const { return defaultValue_; }
	/// Refused while locked; otherwise stores and runs the callback, changed or not.
	void SetValue(bool value);
	/// Pins the shown value with a reason (message id); a lock is never lifted.
	void LockValue(bool shownValue, const char *reason);
	[[nodiscard]] bool IsLocked() const { return lockReason_ != nullptr; }
	/// The translated reason, or empty when not locked.
	[[nodiscard]] std::string_view GetLockReason() const;

	[[nodiscard]] OptionEntryType GetType() const override { return OptionEntryType::Boolean; }
	[[nodiscard]] std::string_view GetValueDescription() const override;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

private:
	bool defaultValue_;
	bool value_;
	bool lockedValue_ = false;
	const char *lockReason_ = nullptr;
};

class OptionEntryAction : public OptionEntryBase {
public:
	using OptionEntryBase::OptionEntryBase;

	/// Runs the change callback, which is the action itself.
	void Activate() { NotifyValueChanged(); }

	[[nodiscard]] OptionEntryType GetType() const override { return OptionEntryType::Action; }
	[[nodiscard]] std::string_view GetValueDescription() const override { return {}; }
	void LoadFromIni(std::string_view /*section*/) override { }
	void SaveToIni(std::string_view /*section*/) const override { }
};

class OptionEntryListBase : public OptionEntryBase {
public:
	using OptionEntryBase::OptionEntryBase;

	[[nodiscard]] virtual std::size_t GetListSize() const = 0;
	[[nodiscard]] virtual std::string_view GetListDescription(std::size_t index) const = 0;
	[[nodiscard]] virtual std::size_t GetActiveListIndex() const = 0;
	virtual void SetActiveListIndex(std::size_t index) = 0;

	[[nodiscard]] OptionEntryType GetType() const override { return OptionEntryType::List; }
	[[nodiscard]] std::string_view GetValueDescription() const override { return GetListDescription(GetActiveListIndex()); }

protected:
	~OptionEntryListBase() = default;
};

class OptionEntryEnumBase : public OptionEntryListBase {
public:
	OptionEntryEnumBase(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, int32_t defaultValue)
	    : OptionEntryListBase(key, flags, name, description)
	    , defaultValue_(defaultValue)
	    , value_(defaultValue)
	{
	}

	[[nodiscard]] int32_t GetValueRaw() const { return value_; }
	[[nodiscard]] int32_t GetDefaultRaw() const { return defaultValue_; }
	/// Stores the value and runs the callback, unconditionally.
	void StoreValue(int32_t value);
	[[nodiscard]] std::span<const std::string_view> GetItemNames() const { return itemNames_; }
	[[nodiscard]] std::span<const int32_t> GetItemValues() const { return itemValues_; }

	[[nodiscard]] std::size_t GetListSize() const override { return itemValues_.size(); }
	[[nodiscard]] std::string_view GetListDescription(std::size_t index) const override;
	[[nodiscard]] std::size_t GetActiveListIndex() const override;
	void SetActiveListIndex(std::size_t index) override;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

protected:
	~OptionEntryEnumBase() = default;
	void AddItem(int32_t value, std::string_view name);

private:
	int32_t defaultValue_;
	int32_t value_;
	std::vector<std::string_view> itemNames_;
	std::vector<int32_t> itemValues_;
};

template <typename E>
class OptionEntryEnum : public OptionEntryEnumBase {
public:
	OptionEntryEnum(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, E defaultValue,
	    std::initializer_list<std::pair<E, std::string_view>> items)
	    : OptionEntryEnumBase(key, flags, name, description, static_cast<int32_t>(defaultValue))
	{
		for (const auto &[value, label] : items)
			AddItem(static_cast<int32_t>(value), label);
	}

	[[nodiscard]] E operator*() const { return static_cast<E>(GetValueRaw()); }
	void SetValue(E value) { StoreValue(static_cast<int32_t>(value)); }
};

class OptionEntryIntBase : public OptionEntryListBase {
public:
	OptionEntryIntBase(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, int32_t defaultValue)
	    : OptionEntryListBase(key, flags, name, description)
	    , defaultValue_(defaultValue)
	    , value_(defaultValue)
	{
	}

	[[nodiscard]] int32_t GetValueRaw() const { return value_; }
	[[nodiscard]] int32_t GetDefaultRaw() const { return defaultValue_; }
	/// Stores the value and runs the callback, unconditionally.
	void StoreValue(int32_t value);
	[[nodiscard]] std::span<const int32_t> GetItemValues() const { return itemValues_; }

	[[nodiscard]] std::size_t GetListSize() const override { return itemValues_.size(); }
	[[nodiscard]] std::string_view GetListDescription(std::size_t index) const override;
	[[nodiscard]] std::size_t GetActiveListIndex() const override;
	void SetActiveListIndex(std::size_t index) override;
	/// Reads the value; a value not among the items joins them at its ascending position.
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

protected:
	~OptionEntryIntBase() = default;
	void AddItem(int32_t value) { itemValues_.push_back(value); }

private:
	int32_t defaultValue_;
	int32_t value_;
	mutable std::vector<std::string> itemTexts_;
	std::vector<int32_t> itemValues_;
};

template <typename T>
class OptionEntryInt : public OptionEntryIntBase {
public:
	OptionEntryInt(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, T defaultValue,
	    std::initializer_list<T> values)
	    : OptionEntryIntBase(key, flags, name, description, static_cast<int32_t>(defaultValue))
	{
		for (T value : values)
			AddItem(static_cast<int32_t>(value));
	}
	/// An entry with only its default as allowed value.
	OptionEntryInt(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, T defaultValue)
	    : OptionEntryInt(key, flags, name, description, defaultValue, { defaultValue })
	{
	}

	[[nodiscard]] T operator*() const { return static_cast<T>(GetValueRaw()); }
	void SetValue(T value) { StoreValue(static_cast<int32_t>(value)); }
};

/// The text of a value in quarter steps: "1", "1.25", "1.5", "1.75", "2" ...
std::string FormatQuarterScale(int32_t quarters);

/// A scale in quarter steps (4 = 1x ... 16 = 4x), stored in the file as a decimal number.
class OptionEntryQuarterScale : public OptionEntryListBase {
public:
	OptionEntryQuarterScale(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, int32_t defaultQuarters)
	    : OptionEntryListBase(key, flags, name, description)
	    , value_(defaultQuarters)
	{
	}

	[[nodiscard]] int32_t operator*() const { return value_; }
	/// Clamps to 4 ... 16, stores and runs the callback.
	void SetValue(int32_t quarters);

	[[nodiscard]] std::size_t GetListSize() const override { return 13; }
	[[nodiscard]] std::string_view GetListDescription(std::size_t index) const override;
	[[nodiscard]] std::size_t GetActiveListIndex() const override { return static_cast<std::size_t>(value_ - 4); }
	void SetActiveListIndex(std::size_t index) override;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

protected:
	void LoadScale(std::string_view section, float defaultScale);

	int32_t value_;
};

/// A quarter-step zoom that keeps the boolean key "Zoom" of its section in step.
class OptionEntryZoomLevel : public OptionEntryQuarterScale {
public:
	using OptionEntryQuarterScale::OptionEntryQuarterScale;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;
};

/// The audio resampler: 0 Speex, 1 SDL. Hides the resampling-quality entry while SDL is chosen.
class OptionEntryResampler : public OptionEntryListBase {
public:
	OptionEntryResampler(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, OptionEntryBase &qualityEntry)
	    : OptionEntryListBase(key, flags, name, description)
	    , quality_(qualityEntry)
	{
	}

	[[nodiscard]] uint8_t operator*() const { return value_; }

	[[nodiscard]] std::size_t GetListSize() const override { return 2; }
	[[nodiscard]] std::string_view GetListDescription(std::size_t index) const override;
	[[nodiscard]] std::size_t GetActiveListIndex() const override { return value_; }
	void SetActiveListIndex(std::size_t index) override;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

private:
	void UpdateQualityVisibility();

	uint8_t value_ = 0;
	OptionEntryBase &quality_;
};

/// The audio output device by its platform name; the empty name is the system default (item 0).
class OptionEntryAudioDevice : public OptionEntryListBase {
public:
	using OptionEntryListBase::OptionEntryListBase;

	[[nodiscard]] const std::string &operator*() const { return deviceName_; }
	/// Empty for 0, else the platform name of output device index - 1.
	[[nodiscard]] std::string_view GetDeviceName(std::size_t index) const;

	[[nodiscard]] std::size_t GetListSize() const override;
	[[nodiscard]] std::string_view GetListDescription(std::size_t index) const override;
	[[nodiscard]] std::size_t GetActiveListIndex() const override;
	void SetActiveListIndex(std::size_t index) override;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

private:
	std::string deviceName_;
};

struct OptionSize {
	int32_t width = 0;
	int32_t height = 0;
	bool operator==(const OptionSize &) const = default;
};

/// The game's resolution, stored under the keys "Width" and "Height".
class OptionEntryResolution : public OptionEntryListBase {
public:
	OptionEntryResolution(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, OptionSize defaultSize);

	[[nodiscard]] OptionSize operator*() const { return size_; }
	/// Replaces the list; an empty list gets one item holding the current size.
	void SetResolutions(std::vector<std::pair<OptionSize, std::string>> resolutions);

	[[nodiscard]] std::size_t GetListSize() const override { return resolutions_.size(); }
	[[nodiscard]] std::string_view GetListDescription(std::size_t index) const override;
	[[nodiscard]] std::size_t GetActiveListIndex() const override;
	void SetActiveListIndex(std::size_t index) override;
	void LoadFromIni(std::string_view section) override;
	void SaveToIni(std::string_view section) const override;

private:
	OptionSize size_;
	std::vector<std::pair<OptionSize, std::string>> resolutions_;
};

class OptionCategoryBase {
public:
	OptionCategoryBase(std::string_view key, const char *name, const char *description)
	    : key_(key)
	    , name_(name)
	    , description_(description)
	{
	}
	OptionCategoryBase(const OptionCategoryBase &) = delete;
	OptionCategoryBase &operator=(const OptionCategoryBase &) = delete;

	[[nodiscard]] std::string_view GetKey() const { return key_; }
	[[nodiscard]] std::string_view GetName() const;
	[[nodiscard]] std::string_view GetDescription() const;
	[[nodiscard]] const char *GetRawName() const { return name_; }
	[[nodiscard]] const char *GetRawDescription() const { return description_; }

	/// The entries in display order.
	[[nodiscard]] virtual std::vector<OptionEntryBase *> GetEntries() = 0;

protected:
	~OptionCategoryBase() = default;

	std::string_view key_;
	const char *name_;
	const char *description_;
};

} // namespace morvellian
