/*
 * Moves settings between the record, one in-memory ini document and the file on disk. Loading
 * parses the file, lays the command-line overrides over the document, then lets the entries and
 * the loose values read from it. Saving runs the other way: record into document, then document to
 * disk if it was loaded and has changed. Overrides must be collected before the load, because that
 * is where they are applied. The document, its loaded flag and the override list are shared by
 * these functions without a lock.
 */
#include "options/settings_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "data/services.hpp"
#include "options/mod_list.hpp"
#include "options/options.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

IniFile OptionsIni;
// Set once a load has parsed the file. Until then SaveIniFile does nothing, so an early save
// cannot replace the stored settings with an empty document.
bool OptionsIniLoaded = false;
std::vector<IniOverride> Overrides;

std::string SystemErrorText()
{
	// An errno of 0 means no system error was recorded, and gives an empty string rather than the
	// platform's text for "no error".
	return errno != 0 ? std::string(std::strerror(errno)) : std::string();
}

/// Logs a file operation: its text at verbose level on success, at error level with the system's error
/// text on failure. Returns the success flag.
template <typename... Args>
bool LogFileOperation(bool success, fmt::format_string<Args...> format, Args &&...args)
{
	if (success) {
		// The level is tested first so that the text is only formatted when it will be logged.
		if (IsLogLevel(SDL_LOG_PRIORITY_VERBOSE, LogCategory::System))
			LogMessage(LogCategory::System, SDL_LOG_PRIORITY_VERBOSE, fmt::format(format, std::forward<Args>(args)...));
	} else {
		LogAt(LogCategory::System, SDL_LOG_PRIORITY_ERROR, "{}: failed with \"{}\"", fmt::format(format, std::forward<Args>(args)...),
		    SystemErrorText());
	}
	return success;
}

// Tells whether the command line set this exact key; the comparison is case-sensitive. LoadOptions
// uses it to keep a migration from undoing an explicit choice.
bool HasOverride(std::string_view section, std::string_view key)
{
	for (const IniOverride &o : Overrides) {
		if (o.section == section && o.key == key)
			return true;
	}
	return false;
}

void LoadExtraValues(Options &options)
{
	// The section names, keys and defaults here have to stay in step with SaveExtraValues, or a
	// value would be saved under one name and looked up under another.
	const IniFile &ini = OptionsIni;
	ini.GetStringInto("Ashmourn", "SItem", "", options.Ashmourn.szItem, sizeof(options.Ashmourn.szItem));
	ini.GetStringInto("Network", "Bind Address", "0.0.0.0", options.Network.szBindAddress, sizeof(options.Network.szBindAddress));
	ini.GetStringInto("Network", "Previous Game ID", "", options.Network.szPreviousGameId, sizeof(options.Network.szPreviousGameId));
	ini.GetStringInto("Network", "Previous Host", "", options.Network.szPreviousHost, sizeof(options.Network.szPreviousHost));
	ini.GetStringInto("Network", "Usage Install Id", "", options.Network.szUsageInstallId, sizeof(options.Network.szUsageInstallId));
	for (std::size_t i = 0; i < QuickMessages.size(); ++i) {
		std::vector<std::string> &slot = options.Chat.szHotKeyMsg[i];
		// A key may carry several values, and each becomes one text of the slot. Clearing first
		// keeps a repeated load from appending the same texts again.
		slot.clear();
		for (const IniValue &value : ini.GetValues("NetMsg", QuickMessages[i].key))
			slot.push_back(value.value);
	}
	ini.GetStringInto("Controller", "Mapping", "", options.Controller.szMapping, sizeof(options.Controller.szMapping));
	options.Audio.vhorak2Path = std::string(ini.GetString("Audio", "Vhorak II Path", ""));
	options.Audio.vhorak2AscendantPath = std::string(ini.GetString("Audio", "Vhorak II Ascendant Path", ""));
	options.Controller.StickDeadZone = ini.GetFloat("Controller", "deadzone", 0.07F);
}

void SaveExtraValues(const Options &options)
{
	// This changes only the in-memory document; SaveIniFile does the writing afterwards.
	IniFile &ini = OptionsIni;
	ini.SetString("Ashmourn", "SItem", options.Ashmourn.szItem);
	ini.SetString("Network", "Bind Address", options.Network.szBindAddress);
	ini.SetString("Network", "Previous Game ID", options.Network.szPreviousGameId);
	ini.SetString("Network", "Previous Host", options.Network.szPreviousHost);
	ini.SetString("Network", "Usage Install Id", options.Network.szUsageInstallId);
	for (std::size_t i = 0; i < QuickMessages.size(); ++i)
		ini.SetValues("NetMsg", QuickMessages[i].key, std::span<const std::string>(options.Chat.szHotKeyMsg[i]));
	ini.SetString("Controller", "Mapping", options.Controller.szMapping);
	ini.SetString("Audio", "Vhorak II Path", std::string_view(options.Audio.vhorak2Path));
	ini.SetString("Audio", "Vhorak II Ascendant Path", std::string_view(options.Audio.vhorak2AscendantPath));
	ini.SetFloat("Controller", "deadzone", options.Controller.StickDeadZone);
}

} // namespace

IniFile &GetOptionsIni()
{
	return OptionsIni;
}

const std::vector<IniOverride> &GetIniOverrides()
{
	return Overrides;
}

std::string GetIniPath()
{
	// No separator is inserted, so the configuration path has to end with one. An empty path gives
	// the bare file name.
	return GetConfigPath() + "vhorak.ini";
}

bool AddIniOverride(std::string_view text)
{
	// The first "." ends the section and the first "=" after it ends the key, so the value may
	// contain both characters and may be empty. "Audio.Walking Sound=1" has its dot at 5 and "="
	// at 19, giving section "Audio", a key of 19 - 5 - 1 = 13 characters and value "1".
	const std::size_t dot = text.find('.');
	if (dot == std::string_view::npos || dot == 0)
		return false;
	const std::size_t equals = text.find('=', dot + 1);
	if (equals == std::string_view::npos || equals == dot + 1)
		return false;
	Overrides.push_back(IniOverride {
	    std::string(text.substr(0, dot)),
	    std::string(text.substr(dot + 1, equals - dot - 1)),
	    std::string(text.substr(equals + 1)),
	});
	return true;
}

void LoadIniFile()
{
	const std::string path = GetIniPath();
	std::string buffer;
	if (std::FILE *file = OpenFileUtf8(path.c_str(), "rb"); file != nullptr) {
		std::uintmax_t size = 0;
		if (GetFileSizeUtf8(path.c_str(), &size) && size != 0) {
			buffer.resize(static_cast<std::size_t>(size));
			// The whole file is requested as one block, so a short read returns 0 and counts as a
			// failure. The buffer is then emptied instead of parsing half a file.
			if (std::fread(buffer.data(), buffer.size(), 1, file) != 1) {
				LogAt(LogCategory::System, SDL_LOG_PRIORITY_ERROR, "std::fread: failed with \"{}\"", SystemErrorText());
				buffer.clear();
			}
		}
		std::fclose(file);
	}

	// A file that is absent or has no content arrives here as empty text and goes through the same
	// parser.
	auto parsed = IniFile::Parse(buffer);
	if (!parsed)
		DataFatalError(parsed.error());
	OptionsIni = std::move(*parsed);
	// Reset before the overrides are applied, so that a change they cause still counts and reaches
	// the disk on the next save.
	OptionsIni.changed = false;
	OptionsIniLoaded = true;

	for (const IniOverride &o : Overrides)
		OptionsIni.SetString(o.section, o.key, std::string_view(o.value));
}

void SaveIniFile()
{
	if (!OptionsIniLoaded || !OptionsIni.changed)
		return;
	const std::string &folder = GetConfigPath();
	if (!folder.empty())
		CreateDirectoriesUtf8(folder.c_str());

	const std::string path = GetIniPath();
	AtomicFile staging(path);
	// Cleared so that the logged error text belongs to this open and not to some earlier call.
	errno = 0;
	std::FILE *file = staging.Open();
	LogFileOperation(file != nullptr, "fopen(\"{}\", \"{}\")", staging.TemporaryPath(), "wb");
	if (file == nullptr) {
		LogError("Failed to open ini file for writing at {}: {}", path, SystemErrorText());
		return;
	}
	const std::string text = OptionsIni.Serialize();
	errno = 0;
	// fwrite returns 0 for a block of size 0, so empty text has to be accepted separately.
	const bool written = text.empty() || std::fwrite(text.data(), text.size(), 1, file) == 1;
	LogFileOperation(written, "fwrite(data, {})", text.size());
	// On any failure the old file stays as it was; the next save tries again.
	if (!written)
		return;
	if (!staging.Commit()) {
		LogError("Failed to replace {} with {}: {}", path, staging.TemporaryPath(), SystemErrorText());
		return;
	}
	// Cleared only after the commit; each earlier failure return leaves the flag set.
	OptionsIni.changed = false;
}

void LoadOptions()
{
	// The file comes first because the mod list is built from the keys of its "Mods" section, and
	// the entries below read from the parsed document.
	LoadIniFile();
	Options &options = OptionsInstance();
	RefreshModOptions();

	for (OptionCategoryBase *category : options.GetCategories()) {
		for (OptionEntryBase *entry : category->GetEntries())
			entry->LoadFromIni(category->GetKey());
	}

	GraphicsOptions &graphics = options.Graphics;
	// Carries the old first-person switch over to the camera mode. Only an isometric camera is
	// replaced, so a stored third-person choice stays. The switch is then turned off, unless
	// locked, so that it does not force the camera again on the next load.
	if (*graphics.firstPersonView) {
		if (*graphics.cameraMode == CameraMode::Isometric)
			graphics.cameraMode.SetValue(CameraMode::FirstPerson);
		if (!graphics.firstPersonView.IsLocked())
			graphics.firstPersonView.SetValue(false);
	}

	LoadExtraValues(options);

	// Turns the walking sound off once for settings that lack the marker. SaveOptions writes the
	// marker, so later loads keep what the player chose. An override of the key or a locked entry
	// is left alone.
	if (!HasOverride("Audio", "Walking Sound")) {
		const bool applied = OptionsIni.GetBool("Audio", "Walking Sound Default Applied", false);
		if (!applied && !options.Audio.walkingSound.IsLocked())
			options.Audio.walkingSound.SetValue(false);
	}
}

void SaveOptions()
{
	Options &options = OptionsInstance();
	for (OptionCategoryBase *category : options.GetCategories()) {
		for (OptionEntryBase *entry : category->GetEntries())
			entry->SaveToIni(category->GetKey());
	}
	SaveExtraValues(options);
	OptionsIni.SetBool("Audio", "Walking Sound Default Applied", true);
	SaveIniFile();
}

} // namespace morvellian
