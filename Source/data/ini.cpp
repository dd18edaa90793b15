/*
 * Turns ini text into sections that hold keys with value lists, and back into text. Parse makes
 * one pass over the lines and gives each new section and key an ordinal; Serialize sorts by those
 * ordinals, so output order does not depend on the maps. The typed getters go through LastValue,
 * which treats a missing key and an empty last value alike. The setters end in the SetValues
 * overload taking IniValues, the one place that edits a loaded model and raises `changed`. Parse
 * returns its errors to the caller, while a getter that cannot convert a text calls
 * DataFatalError.
 */
#include "data/ini.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "data/services.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

// The result is a view into `s`, empty when `s` is all blanks; Parse recognises a blank line by
// that.
std::string_view SkipLeadingBlanks(std::string_view s)
{
	std::size_t i = 0;
	while (i < s.size() && IsBlank(s[i]))
		++i;
	return s.substr(i);
}

std::string_view TrimTrailingBlanks(std::string_view s)
{
	std::size_t n = s.size();
	while (n > 0 && IsBlank(s[n - 1]))
		--n;
	return s.substr(0, n);
}

/// Appends text with a CR put in front of every LF that does not directly follow a CR.
void AppendWithCrLf(std::string &out, std::string_view text)
{
	// Starts as a non-CR so that an LF at the very front also gets its CR. "; a\n; b\r\n" becomes
	// "; a\r\n; b\r\n".
	char prev = '\0';
	for (char c : text) {
		if (c == '\n' && prev != '\r')
			out.push_back('\r');
		out.push_back(c);
		prev = c;
	}
}

// The pairs point into `map`, so it must stay alive and unchanged while the result is in use.
template <typename T>
std::vector<std::pair<const std::string *, const T *>> SortedByIndex(const IniNameMap<T> &map)
{
	std::vector<std::pair<const std::string *, const T *>> items;
	items.reserve(map.size());
	for (const auto &[name, item] : map)
		items.emplace_back(&name, &item);
	std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
		if (a.second->index != b.second->index)
			return a.second->index < b.second->index;
		return *a.first < *b.first; // equal ordinals only after erasures: keep output deterministic
	});
	return items;
}

// The absent comment tells SetValues that the caller gave none, so the comment already stored at
// that position is kept.
IniValues ValuesFromTexts(std::span<const std::string_view> texts)
{
	std::vector<IniValue> values;
	values.reserve(texts.size());
	for (std::string_view t : texts)
		values.push_back(IniValue { std::nullopt, std::string(t) });
	return IniValues(std::move(values));
}

} // namespace

std::expected<IniFile, std::string> IniFile::Parse(std::string_view text)
{
	IniFile ini;
	std::size_t pos = 0;
	// A UTF-8 byte order mark is skipped, or it would become part of the first line. Serialize
	// does not write it back.
	if (text.starts_with("\xEF\xBB\xBF"))
		pos = 3;

	constexpr std::size_t NoBlock = std::string_view::npos;
	std::size_t blockStart = NoBlock;
	IniSection *current = nullptr;
	unsigned lineNumber = 0;

	// Takes the open comment block (the bytes from its first comment line up to `lineStart`) and closes it.
	auto takeBlock = [&](std::size_t lineStart) {
		// Returns an empty string rather than no value, so every value read from text has a
		// comment that is present.
		if (blockStart == NoBlock)
			return std::string();
		std::string block(text.substr(blockStart, lineStart - blockStart));
		blockStart = NoBlock;
		return block;
	};

	while (pos < text.size()) {
		++lineNumber;
		const std::size_t lineStart = pos;
		std::size_t lf = text.find('\n', pos);
		std::string_view line;
		if (lf == std::string_view::npos) {
			line = text.substr(pos);
			pos = text.size();
		} else {
			// `pos` moves past the line before its content is looked at, so each `continue` below
			// goes on with the next line.
			line = text.substr(pos, lf - pos);
			if (!line.empty() && line.back() == '\r')
				line.remove_suffix(1);
			pos = lf + 1;
		}

		const std::string_view rest = SkipLeadingBlanks(line);
		// A blank line leaves an open comment block open: "; a\n\nk=1" gives k the comment ";
		// a\n\n". Blank lines ahead of the first comment line belong to no block and are dropped.
		if (rest.empty())
			continue;
		if (rest.front() == ';') {
			if (blockStart == NoBlock)
				blockStart = lineStart;
			continue;
		}
		if (rest.front() == '[') {
			const std::string_view afterBracket = rest.substr(1);
			// The first ']' ends the name, and blanks inside the brackets are part of it: "[ a ]"
			// names the section " a ".
			const std::size_t close = afterBracket.find(']');
			if (close == std::string_view::npos)
				return std::unexpected(fmt::format("line {}: unclosed section name {}", lineNumber, afterBracket));
			const std::string_view name = afterBracket.substr(0, close);
			const std::string_view trailing = SkipLeadingBlanks(afterBracket.substr(close + 1));
			if (!trailing.empty())
				return std::unexpected(fmt::format("line {}: content after section [{}]: {}", lineNumber, name, trailing));
			// Taken even when the section already exists. A repeated header continues the first
			// section and its own block is discarded, instead of sticking to the next key.
			std::string comment = takeBlock(lineStart);
			auto it = ini.sections_.find(name);
			if (it == ini.sections_.end()) {
				const auto index = static_cast<uint32_t>(ini.sections_.size());
				it = ini.sections_.emplace(std::string(name), IniSection { std::move(comment), {}, index }).first;
			}
			// Sections are added only on header lines, and each of those sets `current` anew, so
			// the pointer cannot outlive an insertion that might move the section.
			current = &it->second;
			continue;
		}
		if (current == nullptr)
			return std::unexpected(fmt::format("line {}: key not in any section", lineNumber));
		// Splits at the first '=', so "a = b=c" gives key "a" and value "b=c". Trailing blanks of
		// the value are kept.
		const std::size_t eq = rest.find('=');
		if (eq == std::string_view::npos)
			return std::unexpected(fmt::format("line {}: key {} has no value", lineNumber, rest));
		const std::string_view key = TrimTrailingBlanks(rest.substr(0, eq));
		IniValue value { takeBlock(lineStart), std::string(SkipLeadingBlanks(rest.substr(eq + 1))) };
		// A repeated key appends to the first one's list and keeps its ordinal, so Serialize
		// writes all its lines together at the first one's place.
		auto it = current->entries.find(key);
		if (it == current->entries.end()) {
			const auto index = static_cast<uint32_t>(current->entries.size());
			current->entries.emplace(std::string(key), IniEntry { IniValues(std::move(value)), index });
		} else {
			it->second.values.Append(std::move(value));
		}
	}
	return ini;
}

std::string IniFile::Serialize() const
{
	std::string out;
	for (const auto &[name, section] : SortedByIndex(sections_)) {
		// One blank line separates sections. Parse drops it again, because it comes before the
		// section's comment block, so repeated load-save cycles do not pile up blank lines.
		if (!out.empty())
			out += "\r\n";
		// A block cut out by Parse ends with its last line's LF, so the header starts on a line of
		// its own.
		AppendWithCrLf(out, section->comment);
		out += '[';
		out += *name;
		out += "]\r\n";
		for (const auto &[key, entry] : SortedByIndex(section->entries)) {
			for (const IniValue &value : entry->values.Values()) {
				if (value.comment)
					AppendWithCrLf(out, *value.comment);
				out += *key;
				out += '=';
				out += value.value;
				out += "\r\n";
			}
		}
	}
	return out;
}

std::span<const IniValue> IniFile::GetValues(std::string_view section, std::string_view key) const
{
	auto s = sections_.find(section);
	if (s == sections_.end())
		return {};
	auto e = s->second.entries.find(key);
	if (e == s->second.entries.end())
		return {};
	// The span points into the model; a setter call for this key can invalidate it.
	return e->second.values.Values();
}

const IniValue *IniFile::LastValue(std::string_view section, std::string_view key) const
{
	std::span<const IniValue> values = GetValues(section, key);
	// Only the last value counts: after "k=1" and "k=" the result is null and the getters fall
	// back to their default, not to "1".
	if (values.empty() || values.back().value.empty())
		return nullptr;
	return &values.back();
}

std::string_view IniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
	const IniValue *value = LastValue(section, key);
	return value != nullptr ? std::string_view(value->value) : defaultValue;
}

void IniFile::GetStringInto(std::string_view section, std::string_view key, std::string_view defaultValue, char *buf, std::size_t bufSize) const
{
	CopyUtf8Truncated(buf, GetString(section, key, defaultValue), bufSize);
}

bool IniFile::GetBool(std::string_view section, std::string_view key, bool defaultValue) const
{
	const IniValue *value = LastValue(section, key);
	if (value == nullptr)
		return defaultValue;
	// Whole-text comparison, stricter than the number getters: "1 " with its trailing blank is
	// fatal here, while GetInt reads it as 1.
	if (value->value == "1")
		return true;
	if (value->value == "0")
		return false;
	DataFatalError(fmt::format("ini: Failed to parse {}.{}={} as bool", section, key, value->value));
}

int32_t IniFile::GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const
{
	const IniValue *value = LastValue(section, key);
	if (value == nullptr)
		return defaultValue;
	const std::string &text = value->value;
	int32_t result = 0;
	// Conversion stops at the first character that does not fit, and `ptr` is not checked: "12px"
	// gives 12. "px" and "+5" fail for want of a digit, "3000000000" because it exceeds int32_t.
	auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
	if (ec != std::errc())
		DataFatalError(fmt::format("ini: Failed to parse {}.{}={} as int", section, key, text));
	return result;
}

float IniFile::GetFloat(std::string_view section, std::string_view key, float defaultValue) const
{
	const IniValue *value = LastValue(section, key);
	if (value == nullptr)
		return defaultValue;
	const std::string &text = value->value;
	float result = 0;
	// chars_format::general reads decimal and inf/infinity/nan(...) prefixes, never hexadecimal, and
	// reports out of range both for overflow and for a nonzero number that rounds to zero.
	auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
	if (ec != std::errc())
		DataFatalError(fmt::format("ini: Failed to parse {}.{}={} as float", section, key, text));
	return result;
}

std::vector<std::string> IniFile::GetKeys(std::string_view section) const
{
	std::vector<std::string> keys;
	auto s = sections_.find(section);
	if (s == sections_.end())
		return keys;
	for (const auto &[key, entry] : SortedByIndex(s->second.entries))
		keys.push_back(*key);
	return keys;
}

void IniFile::SetValues(std::string_view section, std::string_view key, IniValues &&values)
{
	// Read first, because `values` is moved from in the branches below.
	const std::size_t n = values.Size();
	auto s = sections_.find(section);
	if (s == sections_.end()) {
		if (n == 0)
			return;
		const auto index = static_cast<uint32_t>(sections_.size());
		IniSection fresh { {}, {}, index };
		// The section goes in together with its first key, so a setter never creates an empty one.
		// Only Parse can, from a header without keys.
		fresh.entries.emplace(std::string(key), IniEntry { std::move(values), 0 });
		sections_.emplace(std::string(section), std::move(fresh));
		changed = true;
		return;
	}
	IniNameMap<IniEntry> &entries = s->second.entries;
	auto e = entries.find(key);
	if (e == entries.end()) {
		if (n == 0)
			return;
		// The size serves as the next ordinal. With ordinals 0, 1, 2 and the first key erased, a
		// new key gets 2 as well, and SortedByIndex then orders that pair by name.
		const auto index = static_cast<uint32_t>(entries.size());
		entries.emplace(std::string(key), IniEntry { std::move(values), index });
		changed = true;
		return;
	}
	if (n == 0) {
		// Erasing the last key removes the section too, along with its comment.
		entries.erase(e);
		if (entries.empty())
			sections_.erase(s);
		changed = true;
		return;
	}
	std::span<IniValue> oldValues = e->second.values.Values();
	std::span<IniValue> newValues = values.Values();
	// Compares texts only. Setting the same texts again leaves `changed` alone, and comments
	// passed along with them are ignored.
	if (oldValues.size() == n && std::equal(oldValues.begin(), oldValues.end(), newValues.begin(), [](const IniValue &a, const IniValue &b) { return a.value == b.value; }))
		return;
	const std::size_t common = std::min(n, oldValues.size());
	// Comments carry over by position. Replacing three values by two without comments keeps the
	// first two comments and loses the third. A comment that is present, even an empty one,
	// replaces the old one.
	for (std::size_t i = 0; i < common; ++i) {
		if (!newValues[i].comment && oldValues[i].comment)
			newValues[i].comment = std::move(oldValues[i].comment);
	}
	e->second.values = std::move(values);
	changed = true;
}

void IniFile::SetString(std::string_view section, std::string_view key, std::string &&value)
{
	SetValues(section, key, IniValues(IniValue { std::nullopt, std::move(value) }));
}

void IniFile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
	SetString(section, key, std::string(value));
}

void IniFile::SetValues(std::string_view section, std::string_view key, std::span<const std::string> values)
{
	// The views borrow the caller's strings for the length of this call; ValuesFromTexts makes the
	// copies that are stored.
	std::vector<std::string_view> views(values.begin(), values.end());
	SetValues(section, key, ValuesFromTexts(views));
}

void IniFile::SetValues(std::string_view section, std::string_view key, std::initializer_list<std::string_view> values)
{
	SetValues(section, key, ValuesFromTexts(std::span<const std::string_view>(values.begin(), values.size())));
}

void IniFile::SetBool(std::string_view section, std::string_view key, bool value)
{
	SetString(section, key, std::string(value ? "1" : "0"));
}

void IniFile::SetInt(std::string_view section, std::string_view key, int32_t value)
{
	SetString(section, key, fmt::format("{}", value));
}

void IniFile::SetFloat(std::string_view section, std::string_view key, float value)
{
	SetString(section, key, FormatIniFloat(value));
}

std::string FormatIniFloat(float value)
{
	// True only for NaN, whose spelling is built by hand from the bits: 0x7FC00000 gives "nan",
	// 0xFFC00000 "-nan(ind)", 0xFFC00001 "-nan" and 0x7F800001 "nan(snan)".
	if (value != value) {
		const auto bits = std::bit_cast<uint32_t>(value);
		const bool negative = (bits & 0x80000000U) != 0;
		const bool quiet = (bits & 0x00400000U) != 0;
		const uint32_t payload = bits & 0x003FFFFFU;
		std::string text = negative ? "-" : "";
		if (!quiet)
			text += "nan(snan)";
		else if (negative && payload == 0)
			text += "nan(ind)";
		else
			text += "nan";
		return text;
	}
	// The plain to_chars form is the shortest round-trip text, fixed unless scientific is shorter, and
	// writes exponents with a sign and at least two digits; infinities come out as "inf" and "-inf".
	char buf[64];
	// For example, 0.1f gives "0.1" and 1e10f gives "1e+10". to_chars writes no terminating NUL,
	// so the string is built from the range up to `ptr`.
	auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), value);
	if (ec != std::errc())
		DataFatalError("float->string failed");
	return std::string(buf, ptr);
}

} // namespace morvellian
