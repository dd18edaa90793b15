// The mod category: one switch per known mod, built from the "Mods" section and refreshed from disk.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "data/ini.hpp"
#include "options/mod_list.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "text/translate.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

// A pointer left null switches off its part of discovery: no sound folder, empty manifests or no
// "am" entry.
ModDiscoveryHooks Hooks;

constexpr std::string_view PermanentPortalModId = "permanent_cathedral_portal";
constexpr std::array<std::string_view, 5> BuiltInModIds {
	"clock", "riziv_refills_mana", "permanent_cathedral_portal", "Floating Numbers - Damage", "Floating Numbers - XP"
};

std::string_view SoundDirectory()
{
	return Hooks.soundDirectoryPath != nullptr ? Hooks.soundDirectoryPath() : std::string_view();
}

/// A mod id becomes a key of the settings file, so a name that the file could not read back as the same
/// key (or not at all) is not offered as a mod.
bool IsStorableModId(std::string_view id)
{
	// For example "a=b" is refused because its key would end at the equals sign, while "Floating
	// Numbers - Damage" passes, since blanks matter only at the ends.
	if (id.empty() || id.front() == '[' || id.front() == ';' || id.front() == ' ' || id.front() == '\t')
		return false;
	if (id.back() == ' ' || id.back() == '\t')
		return false;
	return id.find_first_of("=\r\n") == std::string_view::npos;
}

/// The manifest of a mod through the installed reader (empty without one).
ModManifest ReadModManifestOf(std::string_view modId)
{
	return Hooks.readModManifest != nullptr ? Hooks.readModManifest(modId) : ModManifest {};
}

/// True for the three imported sequel sound packs.
bool IsSoundPackModName(std::string_view modId)
{
	return modId == "v2sounds" || modId == "v2a-sounds-classic" || modId == "v2a-sounds-advanced";
}

/// Ids in the order in which they were first added, compared byte for byte.
class OrderedIdSet {
public:
	void Add(std::string_view id)
	{
		// Every source of ids goes through this check, and a mod found both as a folder and as an
		// archive still gets one switch.
		if (IsStorableModId(id) && !Contains(id))
			ids_.emplace_back(id);
	}
	[[nodiscard]] bool Contains(std::string_view id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }
	[[nodiscard]] const std::vector<std::string> &Ids() const { return ids_; }

private:
	std::vector<std::string> ids_;
};

} // namespace

// Returns the replaced hooks so that a caller can put them back with a second call.
ModDiscoveryHooks SetModDiscoveryHooks(const ModDiscoveryHooks &hooks)
{
	ModDiscoveryHooks previous = Hooks;
	Hooks = hooks;
	return previous;
}

// Takes the first text the manifest can supply: its own description, version with author, version
// alone, author alone, else nothing. Version "1.2" without an author gives "Version 1.2". The text
// is translated here, once per entry, and is not rebuilt when the language changes.
std::string BuildModDescription(const ModManifest &manifest)
{
	if (!manifest.description.empty())
		return manifest.description;
	if (!manifest.version.empty()) {
		// The translated text is itself the format string, known only at run time, so a
		// translation has to keep both placeholders with the version first.
		if (!manifest.author.empty())
			return fmt::format(fmt::runtime(TranslateText("Version {:s} by {:s}")), manifest.version, manifest.author);
		return fmt::format(fmt::runtime(TranslateText("Version {:s}")), manifest.version);
	}
	if (!manifest.author.empty())
		return fmt::format(fmt::runtime(TranslateText("By {:s}")), manifest.author);
	return {};
}

// The switch keeps a view of id and pointers into name and description, so those three must be
// initialised before it and the entry must stay at one address. Without a manifest name the id is
// shown. Only the permanent portal mod starts switched on.
ModOptions::ModEntry::ModEntry(std::string_view modId, const ModManifest &manifest)
    : id(modId)
    , name(manifest.name.empty() ? std::string(modId) : manifest.name)
    , description(BuildModDescription(manifest))
    , enabled(id, OptionEntryFlags::RecreateUi, name.c_str(), description.c_str(), id == PermanentPortalModId)
{
}

ModOptions::ModOptions()
    : OptionCategoryBase("Mods", "Mods", "Mod Settings")
{
}

std::forward_list<ModOptions::ModEntry> &ModOptions::GetModEntries()
{
	if (!modEntries_) {
		auto &entries = modEntries_.emplace();
		// Appending behind the tail keeps the key order of the settings section. List nodes never
		// move, which the pointers inside each entry depend on.
		auto tail = entries.before_begin();
		for (const std::string &key : GetOptionsIni().GetKeys(GetKey()))
			tail = entries.emplace_after(tail, key, ReadModManifestOf(key));
	}
	return *modEntries_;
}

// The pointers lead into the list nodes and stay valid until a refresh removes the mod.
std::vector<OptionEntryBase *> ModOptions::GetEntries()
{
	std::vector<OptionEntryBase *> entries;
	for (ModEntry &entry : GetModEntries())
		entries.push_back(&entry.enabled);
	return entries;
}

std::vector<std::string_view> ModOptions::GetModList()
{
	std::vector<std::string_view> ids;
	for (const ModEntry &entry : GetModEntries())
		ids.push_back(entry.id);
	return ids;
}

std::vector<std::string_view> ModOptions::GetActiveModList()
{
	std::vector<std::string_view> ids;
	for (const ModEntry &entry : GetModEntries()) {
		// This is the stored value; a lock that shows something else does not change the result.
		if (*entry.enabled)
			ids.push_back(entry.id);
	}
	return ids;
}

void ModOptions::SetAshmournModEnabled(bool enabled)
{
	for (ModEntry &entry : GetModEntries()) {
		if (entry.id == "am") {
			if (!entry.enabled.IsLocked())
				entry.enabled.SetValue(enabled);
			return;
		}
	}
}

// The new switch holds its default, as nothing is read from the settings file here.
void ModOptions::AddModEntry(const std::string &id)
{
	auto &entries = GetModEntries();
	entries.emplace_front(id, ReadModManifestOf(id));
}

void RefreshModOptions()
{
	RefreshModOptions(OptionsInstance().Mods);
}

void RefreshModOptions(ModOptions &mods)
{
	OrderedIdSet found;
	for (std::string_view id : BuiltInModIds)
		found.Add(id);
	if (Hooks.isAshmournArchiveFound != nullptr && Hooks.isAshmournArchiveFound())
		found.Add("am");

	const std::string soundFolder(SoundDirectory());
	if (!soundFolder.empty() && DirectoryExists(soundFolder.c_str())) {
		for (const std::string &name : ListDirectoriesUtf8(soundFolder.c_str())) {
			if (!IsSoundPackModName(name))
				continue;
			// No separator is put between folder and name, so the path from the hook must already
			// end with one.
			const std::string manifest = soundFolder + name + "\\manifest.ini";
			if (FileExists(manifest.c_str()))
				found.Add(name);
		}
	}

	const std::string modsFolder = GetPrefPath() + "mods";
	if (DirectoryExists(modsFolder.c_str())) {
		for (const std::string &name : ListDirectoriesUtf8(modsFolder.c_str())) {
			// Once a sound folder is named, even one that does not exist, sound packs count only
			// from there; without one they are accepted from the mods folder like other mods.
			if (!soundFolder.empty() && IsSoundPackModName(name))
				continue;
			const std::string script = fmt::format("{0}\\{1}\\lua\\mods\\{1}\\init.lua", modsFolder, name);
			const std::string manifest = fmt::format("{}\\{}\\manifest.ini", modsFolder, name);
			if (FileExists(script.c_str()) || FileExists(manifest.c_str()))
				found.Add(name);
		}
		for (const std::string &name : ListFilesUtf8(modsFolder.c_str())) {
			// The match is case-sensitive. A file named just ".mpq" leaves an empty id, which Add
			// refuses.
			if (name.size() < 4 || !name.ends_with(".mpq"))
				continue;
			const std::string id = name.substr(0, name.size() - 4);
			if (!soundFolder.empty() && IsSoundPackModName(id))
				continue;
			found.Add(id);
		}
	}

	std::vector<std::string> current;
	for (std::string_view id : mods.GetModList())
		current.emplace_back(id);

	// Each new mod goes to the front, so a first run with only the built-in ids lists them in
	// reverse, from "Floating Numbers - XP" to "clock".
	for (const std::string &id : found.Ids()) {
		if (std::find(current.begin(), current.end(), id) == current.end())
			mods.AddModEntry(id);
	}
	// A mod that is gone loses its switch and its stored value, so the section lists exactly the
	// installed mods after the next save.
	IniFile &ini = GetOptionsIni();
	for (const std::string &key : ini.GetKeys(mods.GetKey())) {
		if (!found.Contains(key))
			ini.SetValues(mods.GetKey(), key, IniValues());
	}
	// This destroys entries, so pointers from GetEntries and views from GetModList must be fetched
	// again after a refresh.
	mods.GetModEntries().remove_if([&found](const ModOptions::ModEntry &entry) { return !found.Contains(entry.id); });
}

} // namespace morvellian
