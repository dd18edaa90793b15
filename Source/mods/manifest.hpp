#pragma once
// Mod manifests ("manifest.ini" at a mod's root).
//
// One text may hold two descriptions, read independently: the classic "[mod]" section (display texts,
// save extension, program id, required mods, compatible identifiers) and a versioned package description
// announced by "[schema] version=1" with "[package]" and "[capabilities]". Parsing never fails: problems
// are logged and show in the record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/ini.hpp"

namespace morvellian {

enum class ModSchemaState : uint32_t {
	None = 0,     ///< the text holds no "[schema]"
	Read = 1,     ///< the schema-1 description was read into `package`
	Rejected = 2, ///< the schema-1 description was rejected (`schemaError`)
};

enum class ModPackageError : uint32_t {
	InvalidSchema = 0, ///< not valid ini text, or [schema] version is not exactly "1"
	MissingIdOrVersion = 1,
	InvalidVersion = 2, ///< [package] version does not match the version pattern
};

struct ModPackage {
	uint32_t schemaVersion = 1;
	std::string id;
	std::vector<std::string> aliases;
	std::string version;
	std::vector<std::string> provides;
};

struct ModManifest {
	std::optional<ModPackage> package;
	ModSchemaState schemaState = ModSchemaState::None;
	std::optional<ModPackageError> schemaError;
	std::string name;
	std::string description;
	std::string version;
	std::string author;
	std::string homepage;
	std::string license;
	std::string saveExtension;
	std::string programId;
	std::vector<std::string> requires_; ///< [mod] "requires", in file order (the C++ keyword takes the name)
	std::vector<std::array<uint8_t, 32>> compatible;
};

/// The manifest described by a whole "manifest.ini" text.
ModManifest ParseModManifestText(std::string_view text);
/// The schema-1 package description of a text, or why it was rejected.
std::variant<ModPackage, ModPackageError> ParseModPackageSchema(std::string_view text);
/// Lower-cases ASCII letters, drops white space and joins the parts between ".", "/" and "\" with single dots.
std::string NormalizeModId(std::string_view id);
/// Appends the normalised, non-empty, not yet listed identifiers of the comma lists of a repeated key.
void ReadModIdList(const IniFile &ini, std::string_view section, std::string_view key, std::vector<std::string> &list);
/// Appends the trimmed, non-empty, not yet listed names of the comma lists of a repeated key.
void ReadCapabilityList(const IniFile &ini, std::string_view section, std::string_view key, std::vector<std::string> &list);

} // namespace morvellian
