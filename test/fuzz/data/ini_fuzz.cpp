// Fuzzes the ini model: any text either parses or is refused with a text; a parsed model writes out a
// text that parses again to the same text (the load-save cycle is stable), and every getter and setter
// copes with whatever names and values the text holds. Typed getters of malformed values end through the
// data layer's fatal-error path, which here throws.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/ini.hpp"
#include "data/services.hpp"

using namespace morvellian;

namespace {

struct FatalRaised { };

[[noreturn]] void ThrowingFatal(std::string_view)
{
	throw FatalRaised {};
}

void Check(bool condition, const char *what)
{
	if (!condition) {
		std::fprintf(stderr, "ini fuzz: %s\n", what);
		std::abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	SetDataFatalErrorHandler(ThrowingFatal);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string_view text(reinterpret_cast<const char *>(data), size);
	auto parsed = IniFile::Parse(text);
	if (!parsed) {
		Check(!parsed.error().empty(), "a refusal without a text");
		return 0;
	}
	const std::string first = parsed->Serialize();
	auto again = IniFile::Parse(first);
	Check(again.has_value(), "the written text does not parse");
	Check(again->Serialize() == first, "the written text does not write out the same");

	IniFile &ini = *parsed;
	char buffer[8];
	for (const auto &[section, entries] : ini.Sections()) {
		for (const std::string &key : ini.GetKeys(section)) {
			(void)ini.GetValues(section, key);
			(void)ini.GetString(section, key, "default");
			ini.GetStringInto(section, key, "", buffer, sizeof(buffer));
			try {
				(void)ini.GetBool(section, key, false);
			} catch (const FatalRaised &) {
			}
			try {
				(void)ini.GetInt(section, key, 0);
			} catch (const FatalRaised &) {
			}
			try {
				(void)ini.GetFloat(section, key, 0.0F);
			} catch (const FatalRaised &) {
			}
		}
	}
	// Setters on a section and key named in the text, with a plain value (the model trims the blanks around
	// a value it reads), then the cycle again.
	std::string firstSection;
	std::string firstKey;
	for (const auto &[section, entries] : ini.Sections()) {
		if (entries.entries.empty())
			continue;
		firstSection = section;
		firstKey = entries.entries.begin()->first;
		break;
	}
	if (firstKey.empty())
		return 0;
	std::string value(text.substr(0, text.size() / 2));
	std::erase_if(value, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
	ini.SetString(firstSection, firstKey, std::string_view(value));
	ini.SetFloat(firstSection, "added", 12.5F);
	ini.SetValues("new section", firstKey, { std::string_view("a"), std::string_view("b") });
	const std::string changed = ini.Serialize();
	auto reparsed = IniFile::Parse(changed);
	if (reparsed)
		Check(reparsed->Serialize() == changed, "a changed model does not write out the same twice");
	return 0;
}
