#pragma once
// The settings file "vhorak.ini" in the configuration folder, and the moves between it and the
// settings record.
//
// The file's text lives in one program-wide `IniFile`; every entry loads from and saves to it. The
// command line's "--set Section.Key=Value" overrides are laid over the file after each read and so become
// part of the stored settings. The file is written only when its content changed, to a temporary file
// beside it that is then renamed over it, so a failed or interrupted write leaves the old file whole.
#include <string>
#include <string_view>
#include <vector>

#include "data/ini.hpp"

namespace morvellian {

struct IniOverride {
	std::string section;
	std::string key;
	std::string value;
};

/// The settings file's content; empty (and not loaded) until the first LoadIniFile.
IniFile &GetOptionsIni();
/// The overrides collected from the command line, in order.
const std::vector<IniOverride> &GetIniOverrides();

/// The full path of the settings file: the configuration folder + "vhorak.ini".
std::string GetIniPath();

/// Parses "Section.Key=Value" and appends it to the overrides; false (nothing appended) when the text has
/// no ".", begins with ".", has no "=" after the "." or the key is empty.
bool AddIniOverride(std::string_view text);

/// Reads and parses the settings file (a parse error is fatal), then applies the overrides.
void LoadIniFile();
/// Writes the settings file when it was loaded and has changed.
void SaveIniFile();

/// LoadIniFile, then every category's entries and the values that belong to no entry, with the
/// migrations of old settings.
void LoadOptions();
/// Every entry and extra value into the record, then SaveIniFile.
void SaveOptions();

} // namespace morvellian
