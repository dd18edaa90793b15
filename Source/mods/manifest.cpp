/*
 * Turns manifest text into a ModManifest. ParseModManifestText first passes a text containing
 * "[schema]" to ParseModPackageSchema, then reads the "[mod]" keys from its own parse of the same
 * text. Identifiers go through NormalizeModId, so different spellings of one id compare equal,
 * while capability names are only trimmed.
 */
#include "mods/manifest.hpp"

#include <algorithm>

#include "utils/log.hpp"

namespace morvellian {

namespace {

bool IsSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s)
{
	while (!s.empty() && IsSpace(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && IsSpace(s.back()))
		s.remove_suffix(1);
	return s;
}

int HexValue(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// Takes exactly 64 hex digits in either case, two per byte with the high half first: "a5" gives
// (10 << 4) | 5 = 165. One bad digit rejects the whole identifier.
std::optional<std::array<uint8_t, 32>> ParseCompatibleId(std::string_view text)
{
	if (text.size() != 64)
		return std::nullopt;
	std::array<uint8_t, 32> id;
	for (std::size_t i = 0; i < 32; ++i) {
		const int hi = HexValue(text[2 * i]);
		const int lo = HexValue(text[2 * i + 1]);
		if (hi < 0 || lo < 0)
			return std::nullopt;
		id[i] = static_cast<uint8_t>((hi << 4) | lo);
	}
	return id;
}

/// Cuts every value of the key at commas; each trimmed, non-empty piece goes through `transform` and is
/// appended unless the result is empty or already listed.
template <typename Transform>
void ReadCommaList(const IniFile &ini, std::string_view section, std::string_view key, std::vector<std::string> &list, Transform transform)
{
	for (const IniValue &value : ini.GetValues(section, key)) {
		std::string_view rest = value.value;
		while (true) {
			// Without a further comma, substr runs to the end of the value and the loop stops
			// after this piece. Duplicates are judged after the transform and across repeated
			// keys: with NormalizeModId, "A, ,b,a" adds "a" and "b".
			const std::size_t comma = rest.find(',');
			const std::string_view piece = Trim(rest.substr(0, comma));
			if (!piece.empty()) {
				std::string item = transform(piece);
				if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
					list.push_back(std::move(item));
			}
			if (comma == std::string_view::npos)
				break;
			rest.remove_prefix(comma + 1);
		}
	}
}

bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

/// Matches the whole text against (0|[1-9][0-9]*)\.[0-9]+\.[0-9]+([+-][0-9A-Za-z.-]+)? without a regular
/// expression engine, whose backtracking could exhaust the stack on a long value from a downloaded mod.
bool IsPackageVersion(std::string_view version)
{
	std::size_t i = 0;
	auto digits = [&version, &i] {
		const std::size_t start = i;
		while (i < version.size() && IsDigit(version[i]))
			++i;
		return i - start;
	};
	// A leading zero must stand alone: "01.2.3" fails because a dot is expected after the 0. The
	// second and third numbers have no such rule, so "1.02.3" passes.
	if (i < version.size() && version[i] == '0') {
		++i;
	} else if (i < version.size() && version[i] >= '1' && version[i] <= '9') {
		digits();
	} else {
		return false;
	}
	for (int part = 0; part < 2; ++part) {
		if (i >= version.size() || version[i] != '.')
			return false;
		++i;
		if (digits() == 0)
			return false;
	}
	if (i == version.size())
		return true;
	if (version[i] != '+' && version[i] != '-')
		return false;
	// The suffix needs at least one character, so "1.0.0-" fails and "1.0.0-beta.2" passes. A
	// second '+' is not in the allowed set, so "1.0.0-a+b" fails too.
	++i;
	if (i == version.size())
		return false;
	for (; i < version.size(); ++i) {
		const char c = version[i];
		const bool allowed = IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
		if (!allowed)
			return false;
	}
	return true;
}

} // namespace

std::string NormalizeModId(std::string_view id)
{
	std::string out;
	bool separatorPending = false;
	for (char c : id) {
		if (IsSpace(c))
			continue;
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
		if (c == '.' || c == '/' || c == '\\') {
			// The dot is only noted here and written before the next kept character. Leading and
			// trailing separators therefore vanish and runs shrink to one: "/My/Mods..Pack/"
			// becomes "my.mods.pack".
			separatorPending = !out.empty();
			continue;
		}
		if (separatorPending)
			out.push_back('.');
		out.push_back(c);
		separatorPending = false;
	}
	return out;
}

void ReadModIdList(const IniFile &ini, std::string_view section, std::string_view key, std::vector<std::string> &list)
{
	ReadCommaList(ini, section, key, list, [](std::string_view piece) { return NormalizeModId(piece); });
}

void ReadCapabilityList(const IniFile &ini, std::string_view section, std::string_view key, std::vector<std::string> &list)
{
	ReadCommaList(ini, section, key, list, [](std::string_view piece) { return std::string(piece); });
}

std::variant<ModPackage, ModPackageError> ParseModPackageSchema(std::string_view text)
{
	auto parsed = IniFile::Parse(text);
	if (!parsed)
		return ModPackageError::InvalidSchema;
	const IniFile &ini = *parsed;
	if (ini.GetString("schema", "version", "") != "1")
		return ModPackageError::InvalidSchema;
	ModPackage package;
	package.id = NormalizeModId(ini.GetString("package", "id", ""));
	package.version = std::string(ini.GetString("package", "version", ""));
	// Tested after normalising, so an id made only of separators and white space counts as
	// missing.
	if (package.id.empty() || package.version.empty())
		return ModPackageError::MissingIdOrVersion;
	if (!IsPackageVersion(package.version))
		return ModPackageError::InvalidVersion;
	ReadModIdList(ini, "package", "aliases", package.aliases);
	// Sorting makes the alias list independent of the order in the file; `provides` keeps file
	// order.
	std::sort(package.aliases.begin(), package.aliases.end());
	ReadCapabilityList(ini, "capabilities", "provides", package.provides);
	return package;
}

ModManifest ParseModManifestText(std::string_view text)
{
	ModManifest manifest;
	// This is a plain text search, so "[schema]" anywhere in the text, even inside a value, starts
	// the schema path.
	if (text.size() >= 8 && text.find("[schema]") != std::string_view::npos) {
		auto schema = ParseModPackageSchema(text);
		if (const ModPackageError *error = std::get_if<ModPackageError>(&schema)) {
			manifest.schemaState = ModSchemaState::Rejected;
			manifest.schemaError = *error;
			return manifest;
		}
		manifest.package = std::move(std::get<ModPackage>(schema));
		manifest.schemaState = ModSchemaState::Read;
	}

	auto parsed = IniFile::Parse(text);
	// Reached only by texts without "[schema]", since ParseModPackageSchema already rejects a text
	// that does not parse. The manifest is returned with its classic fields empty.
	if (!parsed) {
		LogError("Failed to parse mod manifest: {}", parsed.error());
		return manifest;
	}
	const IniFile &ini = *parsed;
	manifest.name = ini.GetString("mod", "name", "");
	manifest.description = ini.GetString("mod", "description", "");
	manifest.version = ini.GetString("mod", "version", "");
	manifest.author = ini.GetString("mod", "author", "");
	manifest.homepage = ini.GetString("mod", "homepage", "");
	manifest.license = ini.GetString("mod", "license", "");
	manifest.saveExtension = ini.GetString("mod", "saveExtension", "");
	manifest.programId = ini.GetString("mod", "programId", "");
	// Each value is one name, neither cut at commas nor normalised, because
	// OrderModsByRequirements compares it byte for byte with the enabled names.
	for (const IniValue &value : ini.GetValues("mod", "requires")) {
		if (!value.value.empty())
			manifest.requires_.push_back(value.value);
	}
	// A malformed identifier drops only itself; the others on repeated keys are still taken.
	for (const IniValue &value : ini.GetValues("mod", "compatible")) {
		if (auto id = ParseCompatibleId(value.value))
			manifest.compatible.push_back(*id);
		else
			LogError("Ignoring invalid compatible identifier in mod manifest: {}", value.value);
	}
	return manifest;
}

} // namespace morvellian
