#pragma once
// IniFile: the core's one model of ini text (the settings file and mod manifests).
//
// Parse a whole text into sections, keys and values, keeping the comment block in front of each section
// header and key line; query values with caller-supplied defaults; change them; write the whole model back
// with Serialize. Order of sections and keys, repeated keys and unknown entries survive a load-save cycle.
// Names are exact byte strings. Lines are always written with CR LF.
// A typed getter whose text does not convert ends the program through DataFatalError.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/string_map.hpp"

namespace morvellian {

struct IniValue {
	/// The comment block read in front of the key line (present, possibly empty, for values read from
	/// text); absent for values made by a setter.
	std::optional<std::string> comment;
	std::string value;
};

/// The values of one key: one value, or a list (a repeated key, or zero or several texts given to a setter).
class IniValues {
public:
	IniValues() = default;
	IniValues(IniValue value) { values_.push_back(std::move(value)); }
	IniValues(std::vector<IniValue> values)
	    : values_(std::move(values))
	{
	}

	/// All values in order.
	[[nodiscard]] std::span<const IniValue> Values() const { return values_; }
	[[nodiscard]] std::span<IniValue> Values() { return values_; }
	[[nodiscard]] std::size_t Size() const { return values_.size(); }
	void Append(IniValue value) { values_.push_back(std::move(value)); }

private:
	std::vector<IniValue> values_;
};

template <typename T>
using IniNameMap = StringMap<T>;

struct IniEntry {
	IniValues values;
	uint32_t index = 0; ///< ordinal within the section
};

struct IniSection {
	std::string comment; ///< comment block in front of the first header line; empty when none
	IniNameMap<IniEntry> entries;
	uint32_t index = 0; ///< ordinal of the section
};

class IniFile {
public:
	/// Parses a whole text. On failure, the error text of the first bad line ("line N: ...").
	static std::expected<IniFile, std::string> Parse(std::string_view text);

	/// The whole model as text, sections and keys in ordinal order, lines ending in CR LF.
	[[nodiscard]] std::string Serialize() const;

	/// All values of the key, in order; empty when the section or the key is missing.
	[[nodiscard]] std::span<const IniValue> GetValues(std::string_view section, std::string_view key) const;
	/// The last value's text, or the default when missing or empty. Valid until the model changes.
	[[nodiscard]] std::string_view GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
	/// GetString copied into buf (size >= 1) without splitting a UTF-8 sequence, NUL-terminated.
	void GetStringInto(std::string_view section, std::string_view key, std::string_view defaultValue, char *buf, std::size_t bufSize) const;
	/// Exactly "1" or "0"; the default when missing or empty; anything else is fatal.
	[[nodiscard]] bool GetBool(std::string_view section, std::string_view key, bool defaultValue) const;
	/// An optional "-" and decimal digits, the rest ignored; fatal when no digit or out of range.
	[[nodiscard]] int32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
	/// A decimal number, inf, infinity or nan prefix, the rest ignored; fatal when none or out of range.
	[[nodiscard]] float GetFloat(std::string_view section, std::string_view key, float defaultValue) const;
	/// The section's key names in key order; empty when the section is missing.
	[[nodiscard]] std::vector<std::string> GetKeys(std::string_view section) const;

	/// Adds, replaces or (with no values) erases the key; sets `changed` on every real change.
	void SetValues(std::string_view section, std::string_view key, IniValues &&values);
	/// SetValues of one value.
	void SetString(std::string_view section, std::string_view key, std::string &&value);
	void SetString(std::string_view section, std::string_view key, std::string_view value);
	void SetString(std::string_view section, std::string_view key, const char *value) { SetString(section, key, std::string_view(value)); }
	void SetValues(std::string_view section, std::string_view key, std::span<const std::string> values);
	void SetValues(std::string_view section, std::string_view key, std::initializer_list<std::string_view> values);
	/// "1" or "0".
	void SetBool(std::string_view section, std::string_view key, bool value);
	/// The decimal text.
	void SetInt(std::string_view section, std::string_view key, int32_t value);
	/// FormatIniFloat's text.
	void SetFloat(std::string_view section, std::string_view key, float value);

	[[nodiscard]] const IniNameMap<IniSection> &Sections() const { return sections_; }

	/// True once a setter changed the model; the owner clears it after a successful write.
	bool changed = false;

private:
	const IniValue *LastValue(std::string_view section, std::string_view key) const;

	IniNameMap<IniSection> sections_;
};

/// The text IniFile::SetFloat stores for a float: the shortest text that reads back as the same value.
std::string FormatIniFloat(float value);

} // namespace morvellian
