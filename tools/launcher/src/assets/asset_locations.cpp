/*
 * Gathers candidate folders into one ordered list of roots and tests each root for every kind, so
 * one folder may land in several lists. The overload without inputs fills a DiscoveryInputs from
 * the system and hands it to the other, which calls search_roots, runs the tests and sorts the
 * lists. Places that cannot be read are passed over, not reported. No state is shared between
 * calls, and spawn_discovery sends its result back through a channel.
 */
#include "assets/asset_locations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "assets/hd_pack.hpp"
#include "assets/installs.hpp"
#include "file_read.hpp"
#include "files/known_folders.hpp"
#include "files/utf8.hpp"
#include "folders.hpp"
#include "text/text.hpp"
#include "utils/paths.hpp"

namespace launcher::assets {

namespace fs = std::filesystem;

namespace {

constexpr const char* kV2aFolderName = "Vhorak II Ascendant";
constexpr const char* kSourceImporter = "/skarvendel-source/tools/v2a-import";

bool holds_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file's text when it is valid UTF-8 and at most `limit` bytes long.
std::optional<std::string> utf8_file(const fs::path& path, std::uintmax_t limit) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > limit) {
    return std::nullopt;
  }
  // One byte more than the limit is asked for, so a file that grew after the size check shows
  // itself by its length and is refused rather than cut.
  auto bytes = read_file_prefix(path, limit + 1);
  if (!bytes || bytes->size() > limit || !files::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

fs::path core_folder(const fs::path& base) {
  return base / morvellian::PrefPathOrganisation / morvellian::PrefPathApplication;
}

// Each entry yields two roots without a check that it is a bottle or even a folder; the tests in
// resolve_asset_locations drop those that hold nothing. 64 entries thus give 128 roots.
void add_wine_bottles(const fs::path& bottles, std::vector<fs::path>& roots) {
  auto names = folder_entry_names(bottles, kWineBottleLimit);
  if (!names) return;
  for (const std::string& name : *names) {
    roots.push_back(bottles / name / "drive_c/Program Files (x86)" / kV2aFolderName);
    roots.push_back(bottles / name / "drive_c/Program Files" / kV2aFolderName);
  }
}

void add_steam_libraries(const DiscoveryInputs& in, std::vector<fs::path>& roots) {
  std::vector<fs::path> steam;
  if (auto x86 = in.environment("PROGRAMFILES(X86)")) steam.push_back(fs::path(*x86) / "Steam");
  if (auto plain = in.environment("PROGRAMFILES")) steam.push_back(fs::path(*plain) / "Steam");
  steam.emplace_back("C:\\Program Files (x86)\\Steam");
  std::vector<fs::path> libraries;
  for (const fs::path& folder : steam) {
    libraries.push_back(folder);
    const auto text = utf8_file(folder / "steamapps/libraryfolders.vdf", kSteamLibraryFileLimit);
    if (!text) continue;
    for (const std::string& path : steam_library_paths(*text)) {
      if (fs::path(path).is_absolute()) libraries.emplace_back(path);
    }
  }
  std::vector<fs::path> seen;
  for (const fs::path& library : libraries) {
    std::error_code ec;
    // The canonical form serves only the comparison, so a library reached both directly and
    // through a link is taken once, under the spelling met first. A library that does not exist
    // has no canonical form and is compared as written.
    fs::path final_form = fs::canonical(library, ec);
    if (ec) final_form = library;
    if (std::ranges::find(seen, final_form) != seen.end()) continue;
    seen.push_back(final_form);
    roots.push_back(steam_game_dir(library));
  }
}

// Besides returning the roots, this writes to `found`: the user's own HD pack and converted models
// are tested here and do not become roots.
std::vector<fs::path> search_roots(const DiscoveryInputs& in, AssetLocations& found) {
  std::vector<fs::path> roots;
  if (in.user_dirs) {
    if (auto hd = find_hd_root(in.user_dirs->hd, true)) found.hd.push_back(std::move(*hd));
    const fs::path glb = in.user_dirs->models / "glb";
    if (holds_regular_file(glb / "mapping.resolved.json")) found.converted.push_back(glb);
    if (auto text = utf8_file(in.user_dirs->models / "game_dir.txt", kSteamLibraryFileLimit)) {
      roots.emplace_back(std::string(text::trim(*text)));
    }
  }
  // The variable's name sets no kind: a V2A_GAME_DIR that points at an HD pack is still found as
  // one.
  for (const char* name : {"V2A_GAME_DIR", "V2A_IMPORT_CACHE", "SKARVENDEL_HD_DIR", "SKARVENDEL_DATA_DIR"}) {
    if (auto value = in.environment(name)) roots.emplace_back(*value);
  }
  if (in.working_folder) roots.push_back(*in.working_folder);
  if (in.program_folder) {
    roots.push_back(*in.program_folder);
    roots.push_back(*in.program_folder / "resources/v2a-import");
    roots.push_back(*in.program_folder / "../Resources/v2a-import");
  }
  if (in.home) {
    const fs::path& home = *in.home;
    roots.push_back(core_folder(home / "Library/Application Support"));
    roots.push_back(home / "Library/Application Support/skarvendel/hd-combined/hd");
    roots.push_back(home / "Library/Application Support/skarvendel/v2a-models/glb");
    roots.push_back(core_folder(home / ".local/share"));
    roots.push_back(home / ".wine/drive_c/Program Files (x86)" / kV2aFolderName);
    roots.push_back(home / ".wine/drive_c/Program Files" / kV2aFolderName);
    add_wine_bottles(home / "Library/Application Support/CrossOver/Bottles", roots);
    add_wine_bottles(home / ".wine", roots);
  }
  if (in.roaming) roots.push_back(core_folder(*in.roaming));
  for (const char* name : {"PROGRAMFILES", "PROGRAMFILES(X86)"}) {
    if (auto value = in.environment(name)) roots.push_back(fs::path(*value) / kV2aFolderName);
  }
  add_steam_libraries(in, roots);
  roots.emplace_back(kSourceImporter);
  return roots;
}

// Equal paths must stand side by side for unique to find them, hence the sort first. Only the
// spelling counts: {b, a, b} becomes {a, b}, but /x/../a stays beside /a.
void sort_unique(std::vector<fs::path>& paths) {
  // Paths compare component by component, each component as bytes.
  std::ranges::sort(paths);
  const auto repeated = std::ranges::unique(paths);
  paths.erase(repeated.begin(), repeated.end());
}

}  // namespace

// Strings are taken in turn as key and value, with `key` holding a key that still waits for its
// value. For "path" "/games" the first string fills `key`, the second is stored, and `key` is
// cleared for the next pair.
std::vector<std::string> steam_library_paths(std::string_view text) {
  std::vector<std::string> paths;
  std::optional<std::string> key;
  auto take_string = [&](std::string value) {
    if (!key) {
      key = std::move(value);
      return;
    }
    if (key->size() == 4 && text::iequals_ascii(*key, "path")) paths.push_back(std::move(value));
    key.reset();
  };
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t space = text::space_length_at(text, at); space != 0) {
      at += space;
    } else if (text.substr(at, 2) == "//") {
      const std::size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text[at] == '{' || text[at] == '}') {
      // A brace ends a pending pair: in "0" { "path" "/games" } the key "0" would otherwise take
      // "path" as its value and shift the pairs after it.
      key.reset();
      ++at;
    } else if (text[at] == '"') {
      std::string value;
      bool closed = false;
      for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
          closed = true;
          ++at;
          break;
        }
        // Only an escaped quote or backslash loses its leading backslash, so C:\\Games in the file
        // reads as C:\Games, while a backslash before another character stays.
        if (c == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) ++at;
        value += text[at];
      }
      if (closed) take_string(std::move(value));
    } else {
      const std::size_t start = at;
      while (at < text.size() && text[at] != '"' && text[at] != '{' && text[at] != '}' &&
             text::space_length_at(text, at) == 0) {
        ++at;
      }
      take_string(std::string(text.substr(start, at - start)));
    }
  }
  return paths;
}

AssetLocations resolve_asset_locations(const DiscoveryInputs& inputs) {
  AssetLocations found;
  DiscoveryInputs in = inputs;
  // Calling an empty std::function throws, so inputs without an environment, as
  // importer_tool_folders passes them, get one that knows no variable.
  if (!in.environment) in.environment = [](const char*) { return std::optional<std::string>(); };
  for (const fs::path& root : search_roots(in, found)) {
    if (find_classic_data(root).ok) found.data.push_back(root);
    if (auto hd = find_hd_root(root, true)) found.hd.push_back(std::move(*hd));
    const fs::path models = converted_models_root(root);
    if (holds_regular_file(models / "mapping.resolved.json")) found.converted.push_back(models);
    if (is_v2a_install(root)) found.v2a_installs.push_back(root);
    if (auto tools = find_import_tool_dir(root)) found.importer_tools.push_back(std::move(*tools));
  }
  for (auto* list : {&found.data, &found.hd, &found.converted, &found.v2a_installs, &found.importer_tools}) {
    sort_unique(*list);
  }
  return found;
}

AssetLocations resolve_asset_locations() {
  DiscoveryInputs in;
  if (auto dirs = user_data_dirs()) in.user_dirs = std::move(*dirs);
  in.environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  std::error_code ec;
  if (fs::path cwd = fs::current_path(ec); !ec) in.working_folder = std::move(cwd);
  in.program_folder = running_program_folder();
  in.home = files::known_folder(files::KnownFolder::Home);
  in.roaming = files::known_folder(files::KnownFolder::RoamingData);
  return resolve_asset_locations(in);
}

// With the other inputs left empty, the search covers the program folder and its two importer
// subfolders, the fixed Steam folder and the source tree root; without a program folder only the
// last two remain.
std::vector<fs::path> importer_tool_folders(const std::optional<fs::path>& program_folder) {
  DiscoveryInputs in;
  in.program_folder = program_folder;
  return resolve_asset_locations(in).importer_tools;
}

jobs::Receiver<AssetLocations> spawn_discovery(LocationResolver resolve) {
  // When the thread cannot be started, the result is sent before the caller has the receiver, so
  // the channel must hold one message without a reader.
  auto [sender, receiver] = jobs::make_channel<AssetLocations>(1);
  auto run = [resolve = std::move(resolve)](jobs::Sender<AssetLocations> to) {
    (void)to.send(resolve ? resolve() : AssetLocations{});
  };
  try {
    // The thread gets copies of `run` and `sender`, so both are still usable in the handler below.
    std::thread(run, sender).detach();
  } catch (const std::system_error&) {
    run(sender);
  }
  return std::move(receiver);
}

}  // namespace launcher::assets
