// Asset location discovery from given inputs: each row builds what one source offers and names the
// folders that must be (or must not be) listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "assets/asset_locations.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "launcher/job_fixture.hpp"
#include "archives/writer.hpp"
#include "utils/paths.hpp"

namespace {

using namespace launcher::assets;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;

// Builds a one-file archive whose single member is one byte long. The ASSERT macros need a void
// function, and a failed one returns only from this helper: the calling row goes on, so a broken
// archive shows up again as a missing `data` entry. Parent folders are made first, so rows can
// name a nested path directly.
void write_archive(const fs::path& path) {
  fs::create_directories(path.parent_path());
  morvellian::MpqWriterHandle* writer = nullptr;
  ASSERT_EQ(morvellian::MpqWriterOpen(path.c_str(), 4, &writer), morvellian::MpqSuccess);
  const std::string text = "x";
  ASSERT_EQ(morvellian::MpqWriterAddFile(writer, "x", text.data(), text.size()), morvellian::MpqSuccess);
  ASSERT_EQ(morvellian::MpqWriterClose(writer), morvellian::MpqSuccess);
}

// One small stored file together with `build_config_install` is enough for discovery to take the
// folder as an installation; the rows below rely on that and add nothing else to it.
void write_steam_install(const fs::path& folder) {
  fixtures::casc::StorageSpec spec;
  spec.files = {{"base\\a.txt", fixtures::casc::bytes_of("a")}};
  spec.build_config_install = true;
  fixtures::casc::write_storage(folder, spec);
}

// Both files stay empty. Rows that expect the folder in `importer_tools` therefore pin that it is
// recognised without usable mapping content.
void write_importer(const fs::path& folder) {
  write_text(folder / "mapping.toml", "");
  write_text(folder / "env_mapping.toml", "");
}

// A Steam library file that names the given library values.
std::string library_file(const std::string& body) { return "\"libraryfolders\"\n{\n" + body + "}\n"; }

// Demands exactly one match, so a folder listed twice fails just as a missing one does.
bool lists(const std::vector<fs::path>& list, const fs::path& path) { return std::ranges::count(list, path) == 1; }

TEST(AssetDiscovery, SourcesAndTheirLimits) {
  struct Row {
    // `build` works in two stages: it prepares disk and inputs at once, then hands back a check to
    // run on the result. The checks capture `d` by value, so they hold their own copy of the path.
    const char* name;
    // Builds the sources below `d` and fills the inputs; returns the check of the result.
    std::function<std::function<void(const AssetLocations&)>(const fs::path& d, DiscoveryInputs& in,
                                                             std::map<std::string, std::string>& env)>
        build;
  };
  const std::vector<Row> rows = {
      {"V2A_GAME_DIR names a Steam installation",
       [](const fs::path& d, DiscoveryInputs&, auto& env) {
         write_steam_install(d / "game");
         env["V2A_GAME_DIR"] = (d / "game").string();
         return [d](const AssetLocations& r) { EXPECT_TRUE(lists(r.v2a_installs, d / "game")); };
       }},
      {"a library path key in any letter case",
       [](const fs::path& d, DiscoveryInputs&, auto& env) {
         env["PROGRAMFILES(X86)"] = (d / "pf86").string();
         // Both libraries exist on disk. Only the absolute one may be listed: the exact comparison
         // below fails if the entry `rel` is resolved against the temporary folder. The first key
         // is spelt `Path`, so matching must ignore case.
         write_steam_install(d / "lib/steamapps/common/Vhorak II Ascendant");
         write_steam_install(d / "rel/steamapps/common/Vhorak II Ascendant");
         write_text(d / "pf86/Steam/steamapps/libraryfolders.vdf",
                    library_file("\"0\" { \"Path\" \"" + (d / "lib").string() + "\" }\n\"1\" { \"path\" \"rel\" }\n"));
         return [d](const AssetLocations& r) {
           EXPECT_EQ(r.v2a_installs, std::vector<fs::path>{d / "lib/steamapps/common/Vhorak II Ascendant"});
         };
       }},
      {"a library file over 1 MiB",
       [](const fs::path& d, DiscoveryInputs&, auto& env) {
         env["PROGRAMFILES"] = (d / "pf").string();
         write_steam_install(d / "lib/steamapps/common/Vhorak II Ascendant");
         std::string text = library_file("\"0\" { \"path\" \"" + (d / "lib").string() + "\" }\n");
         // Pads with spaces to 1048577 bytes, one more than 1024 * 1024. The content stays valid
         // and the library really exists, so size alone explains the empty result. The subtraction
         // is unsigned and needs the text to be shorter than the target.
         text += std::string(1048577 - text.size(), ' ');
         write_text(d / "pf/Steam/steamapps/libraryfolders.vdf", text);
         return [](const AssetLocations& r) { EXPECT_TRUE(r.v2a_installs.empty()); };
       }},
      {"a library file of exactly 1 MiB",
       [](const fs::path& d, DiscoveryInputs&, auto& env) {
         env["PROGRAMFILES"] = (d / "pf").string();
         write_steam_install(d / "lib/steamapps/common/Vhorak II Ascendant");
         std::string text = library_file("\"0\" { \"path\" \"" + (d / "lib").string() + "\" }\n");
         // The same content padded to 1048576 bytes must still be read, which makes the limit
         // inclusive. Change this number and the one in the row above together.
         text += std::string(1048576 - text.size(), ' ');
         write_text(d / "pf/Steam/steamapps/libraryfolders.vdf", text);
         return [d](const AssetLocations& r) {
           EXPECT_TRUE(lists(r.v2a_installs, d / "lib/steamapps/common/Vhorak II Ascendant"));
         };
       }},
      {"a commented line",
       [](const fs::path& d, DiscoveryInputs&, auto& env) {
         env["PROGRAMFILES"] = (d / "pf").string();
         write_steam_install(d / "lib/steamapps/common/Vhorak II Ascendant");
         // The installation is present on disk, so an empty result can only come from skipping the
         // text after `//`.
         write_text(d / "pf/Steam/steamapps/libraryfolders.vdf",
                    library_file("// \"path\" \"" + (d / "lib").string() + "\"\n"));
         return [](const AssetLocations& r) { EXPECT_TRUE(r.v2a_installs.empty()); };
       }},
      {"a working folder that is also the program's folder",
       [](const fs::path& d, DiscoveryInputs& in, auto&) {
         write_importer(d / "app/resources/v2a-import");
         write_archive(d / "app/VHORDAT.MPQ");
         // Two sources lead to the same folder here. `lists` counts matches, so reporting the
         // folder once per source would fail.
         in.working_folder = d / "app";
         in.program_folder = d / "app";
         return [d](const AssetLocations& r) {
           EXPECT_TRUE(lists(r.importer_tools, d / "app/resources/v2a-import"));
           EXPECT_TRUE(lists(r.data, d / "app"));
         };
       }},
      {"70 Wine bottles",
       [](const fs::path& d, DiscoveryInputs& in, auto&) {
         in.home = d / "home";
         // Each bottle holds a folder that would qualify by itself. Of the 70, 64 may be listed
         // and six are dropped; the row checks the number, not which ones remain.
         for (int i = 0; i < 70; ++i) {
           write_importer(d / "home/.wine" / ("b" + std::to_string(i)) / "drive_c/Program Files/Vhorak II Ascendant");
         }
         return [](const AssetLocations& r) { EXPECT_EQ(r.importer_tools.size(), 64u); };
       }},
      {"the launcher's own folders and game_dir.txt",
       [](const fs::path& d, DiscoveryInputs& in, auto&) {
         in.user_dirs = UserDirs{d / "l", d / "l/hd", d / "l/models", d / "l/mods"};
         write_text(d / "l/hd/sprites.txt", "");
         write_text(d / "l/models/glb/mapping.resolved.json", "{}");
         write_steam_install(d / "sequel");
         // The path is written with two leading spaces and a final line feed. The exact comparison
         // below passes only if that surrounding white space is removed before the path is used.
         write_text(d / "l/models/game_dir.txt", "  " + (d / "sequel").string() + "\n");
         return [d](const AssetLocations& r) {
           EXPECT_EQ(r.hd, std::vector<fs::path>{d / "l/hd"});
           EXPECT_EQ(r.converted, std::vector<fs::path>{d / "l/models/glb"});
           EXPECT_EQ(r.v2a_installs, std::vector<fs::path>{d / "sequel"});
         };
       }},
      {"the environment's HD pack, converted cache and data",
       [](const fs::path& d, DiscoveryInputs&, auto& env) {
         write_text(d / "pack/hd/ui.txt", "");
         write_text(d / "cache/glb/mapping.resolved.json", "{}");
         write_archive(d / "data/VHORDAT.MPQ");
         // The variable names the parent `pack`, while the expected entry is its `hd` subfolder.
         // The cache variable works alike and yields `glb`, whereas the data folder is listed as
         // given.
         env["SKARVENDEL_HD_DIR"] = (d / "pack").string();
         env["V2A_IMPORT_CACHE"] = (d / "cache").string();
         env["SKARVENDEL_DATA_DIR"] = (d / "data").string();
         return [d](const AssetLocations& r) {
           EXPECT_EQ(r.hd, std::vector<fs::path>{d / "pack/hd"});
           EXPECT_EQ(r.converted, std::vector<fs::path>{d / "cache/glb"});
           EXPECT_EQ(r.data, std::vector<fs::path>{d / "data"});
         };
       }},
      {"the core's per-user folder below home",
       [](const fs::path& d, DiscoveryInputs& in, auto&) {
         in.home = d / "home";
         // The path is built from the core's own constants, so the row follows if they change. The
         // expected entry is the folder that holds the archive, not the archive itself.
         write_archive(d / "home/.local/share" / morvellian::PrefPathOrganisation / morvellian::PrefPathApplication /
                       "VHORDAT.MPQ");
         return [d](const AssetLocations& r) {
           EXPECT_EQ(r.data, std::vector<fs::path>{d / "home/.local/share" / morvellian::PrefPathOrganisation /
                                                   morvellian::PrefPathApplication});
         };
       }},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter gives each row a different folder name, so nothing one row wrote can be
    // discovered by the next.
    const TempDir dir("discovery-" + std::to_string(n++));
    DiscoveryInputs in;
    std::map<std::string, std::string> env;
    // Must run before the lookup below is used, because it fills `env`, `in` and the folders on
    // disk.
    const auto check = row.build(dir.path(), in, env);
    // Answers from the row's map alone, so variables set on the machine running the test cannot
    // leak in through this lookup. An unset name gives no value, which differs from an empty
    // string.
    in.environment = [&env](const char* name) -> std::optional<std::string> {
      const auto found = env.find(name);
      return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const AssetLocations found = resolve_asset_locations(in);
    check(found);
    // Holds for each row and each list, whatever the row checks. Once a list is sorted, equal
    // paths stand next to each other, so `adjacent_find` reaching the end proves there are no
    // duplicates.
    for (const auto* list : {&found.data, &found.hd, &found.converted, &found.v2a_installs, &found.importer_tools}) {
      EXPECT_TRUE(std::ranges::is_sorted(*list));
      EXPECT_EQ(std::ranges::adjacent_find(*list), list->end());
    }
  }
}

TEST(AssetDiscovery, SteamLibraryFileTokens) {
  struct Row {
    const char* text;
    std::vector<std::string> paths;
  };
  // In the raw strings a backslash reaches the parser as written: `C:\\Games` in the file becomes
  // one backslash, while `a\b` keeps its backslash because that escape is not translated. A `path`
  // followed by a brace has no value, and neither does a string left open at the end. Bare words
  // count as values, nesting depth does not matter, and the ideographic space U+3000 separates
  // tokens like a plain one.
  const std::vector<Row> rows = {
      {R"("libraryfolders" { "0" { "path" "C:\\Games\\Steam" } })", {"C:\\Games\\Steam"}},
      {R"("a" { "PATH" "/x" "label" "" } "path" "/y")", {"/x", "/y"}},
      {R"("path" { "/not-a-value" })", {}},
      {"\"path\" /bare\n\"path\" \"/q\\\"uote\"", {"/bare", "/q\"uote"}},
      {"\"path\" \"/c\" // \"path\" \"/d\"\n\"path\"\u3000\"/e\"", {"/c", "/e"}},
      {R"("path" "/open)", {}},
      {R"("path" "a\b")", {"a\\b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Comparing whole vectors also fixes the order: paths come back as they appear in the text.
    EXPECT_EQ(steam_library_paths(row.text), row.paths);
  }
}

}  // namespace
