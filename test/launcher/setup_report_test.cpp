// The setup status's ten lines for fixture trees (everything ready, nothing chosen, damaged GLB files,
// a sound pack with a bad WAV), the converted-cache component rules and the HD pack inspection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "assets/converted_cache.hpp"
#include "assets/hd_pack.hpp"
#include "assets/setup_report.hpp"
#include "launcher/sound_fixture.hpp"
#include "archives/writer.hpp"

namespace {

using namespace launcher::assets;
using launcher::test::make_sound_pack;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;

// A binary glTF file: the 12-byte header and one JSON chunk; `length_error` skews the header's length.
void write_glb(const fs::path& path, int length_error = 0) {
  // The JSON text is 27 bytes long, so one space pads it to 28: a glTF chunk has to end on a
  // four-byte boundary. With both headers the file then has 12 + 8 + 28 = 48 bytes.
  std::string json = R"({"asset":{"version":"2.0"}})";
  while (json.size() % 4 != 0) json += ' ';
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  };
  const auto total = static_cast<std::uint32_t>(12 + 8 + json.size());
  // The skew changes the number in the header and not the bytes written, so a length_error of 1
  // claims 49 bytes for a file of 48.
  write_text(path, "glTF" + le32(2) + le32(total + length_error) + le32(static_cast<std::uint32_t>(json.size())) +
                       "JSON" + json);
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed step
// marks the running test as failed, while the caller carries on with the rest of the tree.
void write_archive(const fs::path& path) {
  fs::create_directories(path.parent_path());
  morvellian::MpqWriterHandle* writer = nullptr;
  ASSERT_EQ(morvellian::MpqWriterOpen(path.c_str(), 4, &writer), morvellian::MpqSuccess);
  const std::string text = "levels\\town.dun";
  ASSERT_EQ(morvellian::MpqWriterAddFile(writer, "levels\\town.dun", text.data(), text.size()), morvellian::MpqSuccess);
  ASSERT_EQ(morvellian::MpqWriterClose(writer), morvellian::MpqSuccess);
}

// A converted cache whose four components are complete.
void write_converted_cache(const fs::path& cache) {
  // The hero and its option hero_b share one GLB, which is why the ready report counts 1
  // referenced file. The null talk clip is one of the gaps the mapping rules accept.
  write_text(cache / "mapping.resolved.json",
             R"({"entries": [{"model": "hero", "glb": "models/hero.glb", "clips": {"walk": "w", "talk": null},)"
             R"( "options": [{"model": "hero_b", "glb": "models/hero.glb"}]}]})");
  write_glb(cache / "models/hero.glb");
  // Refers to three files: the well, the further model in its lods list and the stone albedo. The
  // empty normal entry names no file and is not counted.
  write_text(cache / "env/env.resolved.json",
             R"({"levels": {"town": {}, "cathedral": {}, "catacombs": {}, "caves": {}, "hell": {}},)"
             R"( "models": {"well": {"glb": "env/well.glb", "contract": {"lods": [{"glb": "env/well_1.glb"}]}}},)"
             R"( "materials": {"stone": {"albedo": "env/stone.png", "normal": ""}}})");
  write_glb(cache / "env/well.glb");
  write_glb(cache / "env/well_1.glb");
  write_text(cache / "env/stone.png", "png");
  std::string images;
  for (const char* key : {"panel_background", "button_sprint", "options_background", "options_pause_button",
                          "options_tabs", "options_checkbox", "options_slider_track", "options_slider_thumb"}) {
    images += std::string(images.empty() ? "" : ", ") + "\"" + key + "\": {\"file\": \"images/" + key + ".png\"}";
    write_text(cache / "ui/images" / (std::string(key) + ".png"), "png");
  }
  write_text(cache / "ui/ui.resolved.json", "{\"images\": {" + images + "}}");
  std::string textures;
  for (const char* key : {"t_fx_noise_cells_conviction", "t_fx_noise_cells_conviction_glow_02_hilights",
                          "t_fx_noise_goopy_03_meshdissolve", "t_fx_portal_gradient_03"}) {
    textures +=
        std::string(textures.empty() ? "" : ", ") + "\"" + key + "\": {\"png\": \"vfx/town_portal/" + key + ".png\"}";
    write_text(cache / "vfx/town_portal" / (std::string(key) + ".png"), "png");
  }
  // Unlike the interface images, which are named relative to the ui folder, the files here are
  // named relative to the cache folder.
  write_text(cache / "vfx/town_portal/portal.resolved.json",
             "{\"textures\": {" + textures + "}, \"meshes\": {\"ring\": {\"glb\": \"vfx/town_portal/ring.glb\"}}}");
  write_glb(cache / "vfx/town_portal/ring.glb");
}

// Holds two traps besides the one real reference. An indented comment names a missing image, and
// the page line has too few words to name a file; if either were taken as a reference, the pack
// would fail or count more than 1 image.
void write_hd_pack(const fs::path& folder) {
  write_text(folder / "hd/sprites.txt", "# sprites\nclip hero images/hero.png\n  # clip x missing.png\npage a\n");
  write_text(folder / "hd/images/hero.png", "png");
}

// A complete installation in a temporary folder. Members are initialised in declaration order, so
// dir has to stay first: the five paths are built from it.
struct Tree {
  TempDir dir{"setup"};
  fs::path game = dir / "bin/skarvendel_host";
  fs::path data = dir / "data";
  fs::path hd = dir / "hdpack";
  fs::path cache = dir / "cache";
  fs::path sounds = dir / "sounds";
  Tree() {
    write_text(game, "#!/bin/sh\n");
    ::chmod(game.c_str(), 0755);
    write_archive(data / "VHORDAT.MPQ");
    write_hd_pack(hd);
    // The components go one level below the folder handed to the check, which has to find the glb
    // folder by itself.
    write_converted_cache(cache / "glb");
    for (const char* pack : {"v2sounds", "v2a-sounds-classic", "v2a-sounds-advanced"}) make_sound_pack(sounds / pack);
  }
  SetupCheck report() const { return converted_cache_status(game, data, hd, cache, sounds); }
};

// Lets a test loop over the ten statuses, which are separate members. The pointers lead into r, so
// r has to outlive the returned list; passing a temporary SetupCheck would leave them dangling.
std::vector<const SetupStatus*> lines(const SetupCheck& r) {
  return {&r.executable,
          &r.data,
          &r.hd,
          &r.models,
          &r.environment,
          &r.interface,
          &r.portal,
          &r.v2_sounds,
          &r.v2a_classic_sounds,
          &r.v2a_remastered_sounds};
}

TEST(SetupCheck, TheTenLinesOfAReadyTree) {
  const Tree tree;
  const SetupCheck r = tree.report();
  for (const SetupStatus* line : lines(r)) EXPECT_TRUE(line->ok) << line->message;
  EXPECT_EQ(r.executable.message, "Game executable found");
  EXPECT_EQ(r.hd.message, "1 HD indexes, 1 referenced images");
  // The reported path is the root that was found, not the folder that was chosen.
  EXPECT_EQ(r.hd.path, tree.hd / "hd");
  // The cache's glb folder holds the components.
  EXPECT_EQ(r.models.message, "mapping: manifest and 1 referenced files found");
  EXPECT_EQ(r.models.path, tree.cache / "glb");
  EXPECT_EQ(r.environment.message, "environment: manifest and 3 referenced files found");
  EXPECT_EQ(r.interface.message, "ui: manifest and 8 referenced files found");
  EXPECT_EQ(r.portal.message, "portal: manifest and 5 referenced files found");
}

TEST(SetupCheck, NothingChosen) {
  const TempDir dir("setup-none");
  // The sound library is a path that nothing has created, so the three sound lines fail for want
  // of packs, while the other inputs are not set at all.
  const SetupCheck r = converted_cache_status(std::nullopt, std::nullopt, std::nullopt, std::nullopt, dir / "none");
  EXPECT_EQ(r.executable, (SetupStatus{"Choose the game executable in Launch options", std::nullopt, false}));
  EXPECT_EQ(r.hd, (SetupStatus{"Choose an HD pack", std::nullopt, false}));
  for (const SetupStatus* line : {&r.models, &r.environment, &r.interface, &r.portal}) {
    EXPECT_EQ(*line, (SetupStatus{"Select or import the converted V2A cache", std::nullopt, false}));
  }
  for (const SetupStatus* line : lines(r)) EXPECT_FALSE(line->ok) << line->message;
}

// Each case builds a complete tree, damages it and checks that the matching line is no longer ok
// while the other nine still are, so a fault in one component cannot spill over unnoticed.
TEST(SetupCheck, DamagedFilesNameTheirLine) {
  struct Case {
    const char* name;
    std::function<void(const Tree&)> damage;
    // Gives back a reference into the report. The lambdas below spell out their return type
    // because a deduced one would be a copy, and the reference would then point to a temporary
    // that is gone.
    std::function<const SetupStatus&(const SetupCheck&)> line;
    std::function<std::string(const Tree&)> message;  // empty: any message
  };
  // The GLB of another version has a full 12-byte header but version 1. The bad WAV has 44 bytes,
  // which is long enough, but lacks the RIFF mark.
  const std::vector<Case> cases = {
      {"a GLB whose length is one byte off", [](const Tree& t) { write_glb(t.cache / "glb/models/hero.glb", 1); },
       [](const SetupCheck& r) -> const SetupStatus& { return r.models; },
       [](const Tree& t) { return "Invalid GLB header: " + (t.cache / "glb/models/hero.glb").string(); }},
      {"a GLB of another version",
       [](const Tree& t) { write_text(t.cache / "glb/env/well.glb", std::string("glTF\1\0\0\0\x0c\0\0\0", 12)); },
       [](const SetupCheck& r) -> const SetupStatus& { return r.environment; },
       [](const Tree& t) { return "Invalid GLB header: " + (t.cache / "glb/env/well.glb").string(); }},
      {"a short GLB named in upper case",
       [](const Tree& t) {
         // Eleven bytes, one short of the 12-byte header. The length is passed because the literal
         // holds zero bytes, at which a plain C string would end.
         write_text(t.cache / "glb/vfx/town_portal/RING.GLB", std::string("glTF\2\0\0\0abc", 11));
         // Points the ring at the upper-case name and drops the texture files, so RING.GLB is the
         // one file this manifest refers to. The expected GLB error shows that the extension is
         // matched without regard to case.
         write_text(
             t.cache / "glb/vfx/town_portal/portal.resolved.json",
             R"({"textures": {"t_fx_noise_cells_conviction": {}, "t_fx_noise_cells_conviction_glow_02_hilights": {},)"
             R"( "t_fx_noise_goopy_03_meshdissolve": {}, "t_fx_portal_gradient_03": {}},)"
             R"( "meshes": {"ring": {"glb": "vfx/town_portal/RING.GLB"}}})");
       },
       [](const SetupCheck& r) -> const SetupStatus& { return r.portal; },
       [](const Tree& t) {
         return "Invalid GLB " + (t.cache / "glb/vfx/town_portal/RING.GLB").string() + ": failed to fill whole buffer";
       }},
      {"a missing interface image", [](const Tree& t) { fs::remove(t.cache / "glb/ui/images/options_tabs.png"); },
       [](const SetupCheck& r) -> const SetupStatus& { return r.interface; },
       [](const Tree&) { return std::string(); }},
      {"a sound pack with a bad WAV",
       [](const Tree& t) { write_text(t.sounds / "v2a-sounds-classic/sfx/hit.wav", std::string(44, 'x')); },
       [](const SetupCheck& r) -> const SetupStatus& { return r.v2a_classic_sounds; },
       [](const Tree&) { return std::string(); }},
      {"an HD image missing", [](const Tree& t) { fs::remove(t.hd / "hd/images/hero.png"); },
       [](const SetupCheck& r) -> const SetupStatus& { return r.hd; }, [](const Tree&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    const Tree tree;
    c.damage(tree);
    const SetupCheck r = tree.report();
    const SetupStatus& line = c.line(r);
    EXPECT_FALSE(line.ok) << c.name;
    const std::string expected = c.message(tree);
    if (!expected.empty()) {
      EXPECT_EQ(line.message, expected) << c.name;
    }
    // With one of ten lines damaged the count must be 9; 8 would mean that the fault had reached a
    // second line.
    std::size_t ready = 0;
    for (const SetupStatus* l : lines(r)) ready += l->ok ? 1 : 0;
    EXPECT_EQ(ready, 9u) << c.name << ": only the damaged line is not ready";
  }
}

// Runs small manifests through the checker in one folder, where each case overwrites the former
// manifest of its kind. An empty message in the table means that the manifest must be accepted.
TEST(ConvertedCache, TheComponentRules) {
  const TempDir dir("components");
  struct Case {
    const char* kind;
    std::string manifest;
    const char* message;
  };
  const std::string levels = R"("levels": {"town": 1, "cathedral": 1, "catacombs": 1, "caves": 1, "hell": 1})";
  // The clip cases show that names are matched whole: a null talk or town_idle is accepted, a null
  // talking or town is not. The string "true" does not count as static, so its null walk is
  // refused. Where four levels are missing, the first is reported, here cathedral. A model is
  // printed as JSON, in quotes or as null when absent.
  const std::vector<Case> cases = {
      {"environment", "{" + levels + R"(, "models": {}})", "Environment has no models"},
      {"environment", R"({"levels": {"town": 1}, "models": {"a": {}}})", "Environment is missing cathedral"},
      {"mapping", R"({"entries": []})", "V2A mapping contains no entries"},
      {"mapping", R"({"entries": [{"model": "", "clips": {}}]})", "Manifest contains no referenced assets"},
      {"mapping", R"({"entries": [{"model": "imp", "glb": null}]})", "Unconverted mapping model: \"imp\""},
      {"mapping", R"({"entries": [{"glb": "m.glb", "options": [{"model": "b"}]}]})",
       "A hero option has not been converted"},
      {"mapping", R"({"entries": [{"model": "imp", "glb": "m.glb", "clips": {"talk": null, "town_idle": null}}]})", ""},
      {"mapping", R"({"entries": [{"model": "imp", "glb": "m.glb", "clips": {"talking": null}}]})",
       "Model \"imp\" has an unresolved talking animation"},
      {"mapping", R"({"entries": [{"glb": "m.glb", "clips": {"town": null}}]})",
       "Model null has an unresolved town animation"},
      {"mapping", R"({"entries": [{"model": "imp", "glb": "m.glb", "static": true, "clips": {"walk": null}}]})", ""},
      {"mapping", R"({"entries": [{"model": "imp", "glb": "m.glb", "static": "true", "clips": {"walk": null}}]})",
       "Model \"imp\" has an unresolved walk animation"},
  };
  write_glb(dir / "m.glb");
  for (const Case& c : cases) {
    const std::string name = std::string(c.kind) == "mapping" ? "mapping.resolved.json" : "env/env.resolved.json";
    write_text(dir / name, c.manifest);
    const SetupStatus status = check_converted_component(dir.path(), name, c.kind);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(status.ok) << c.manifest << ": " << status.message;
    } else {
      EXPECT_EQ(status, (SetupStatus{c.message, dir.path(), false})) << c.manifest;
    }
  }
  // The walk takes file values and also the keys of variants, whose values here are mere numbers.
  // An empty string and a number under file are passed over.
  std::set<std::string> refs;
  collect_referenced_files(
      nlohmann::json::parse(R"({"models": [{"file": "m.glb", "variants": {"a.glb": 1, "b.glb": 2}}],
      "characters": [{"file": ""}, {"file": 5}]})"),
      "hd", refs);
  EXPECT_EQ(refs, (std::set<std::string>{"a.glb", "b.glb", "m.glb"}));
}

TEST(HdPack, RootsIndexFilesAndReferences) {
  const TempDir dir("hd");
  // A folder that is a root and holds another in "hd" is ambiguous.
  write_text(dir / "two/3d/characters.json", "{}");
  write_text(dir / "two/hd/sprites.txt", "x");
  EXPECT_EQ(find_hd_root(dir / "two", false).error().text, "Expected one recognizable HD root, found 2");
  // One level down.
  write_text(dir / "down/pack/hd/ui.txt", "x");
  EXPECT_EQ(*find_hd_root(dir / "down", false), dir / "down/pack/hd");
  for (int i = 0; i < 65; ++i) fs::create_directories(dir / "many" / std::to_string(i));
  EXPECT_EQ(find_hd_root(dir / "many", true).error().text,
            "No HD root found; select the folder containing hd directly");

  // Index names and lines: only exact names count; comments, short lines and other kinds are ignored.
  write_text(dir / "p/hd/sprites.txt",
             "  # clip a gone.png\nclip a\nframe a gone.png\nsheet s a.png 4\r\npage\u3000p\u3000b.png\n");
  // This file and tiles.txt name an image that does not exist, so reading either as an index would
  // fail the inspection. Sprites.txt has to be a second file beside sprites.txt, so the test needs
  // a case-sensitive file system.
  write_text(dir / "p/hd/Sprites.txt", "clip a gone.png\n");
  write_text(dir / "p/hd/tiles.txt", "clip a gone.png\n");
  // Counts as an index although nothing stands between the hyphen and the extension.
  write_text(dir / "p/hd/tiles-.txt", "atlas t c.png\n");
  for (const char* image : {"a.png", "b.png", "c.png"}) write_text(dir / "p/hd" / image, "png");
  // sprites.txt yields a.png from a line ending in a carriage return and b.png from one split by
  // ideographic spaces; tiles-.txt adds c.png. That makes 2 indexes and 3 images.
  EXPECT_EQ(*inspect_hd_pack(dir / "p", false), "2 HD indexes, 3 referenced images");

  // A 3D add-on alone is no base pack; its "hd/" references are under the root.
  write_text(dir / "addon/hd/3d/hd/manifest.json", R"({"models": [{"file": "hd/models/a.glb"}, {"file": "b.glb"}]})");
  write_glb(dir / "addon/hd/models/a.glb");
  // A reference without the hd/ prefix is looked up beside the manifest, so b.glb goes there and
  // a.glb under the root.
  write_glb(dir / "addon/hd/3d/hd/b.glb");
  EXPECT_EQ(inspect_hd_pack(dir / "addon", false).error().text, "3D add-on found; install it over a base HD pack");
  // One base index turns the refused tree into an accepted pack. The add-on's two GLB files are
  // not part of the image count.
  write_text(dir / "addon/hd/sprites.txt", "clip x x.png\n");
  write_text(dir / "addon/hd/x.png", "png");
  EXPECT_EQ(*inspect_hd_pack(dir / "addon", false), "1 HD indexes, 1 referenced images; 3D add-on present");

  // A linked folder on the way: refused for an import, followed in place.
  write_text(dir / "elsewhere/images/l.png", "png");
  write_text(dir / "linked/hd/sprites.txt", "clip l images/l.png\n");
  fs::create_directory_symlink(dir / "elsewhere/images", dir / "linked/hd/images");
  EXPECT_EQ(
      inspect_hd_pack(dir / "linked", false).error().text,
      "Asset references a symlink: " + (dir / "linked/hd/images").string() +
          ". Imports require regular files; linked HD packs may be selected read-only with Use folder (named in " +
          (dir / "linked/hd/sprites.txt").string() + ")");
  EXPECT_EQ(*inspect_hd_pack(dir / "linked", true), "1 HD indexes, 1 referenced images");

  // Index files up to 16 MiB are read.
  write_text(dir / "big/hd/ui.txt", "clip a a.png\n" + std::string(kHdIndexLimit - 13, '#'));
  write_text(dir / "big/hd/a.png", "png");
  EXPECT_EQ(*inspect_hd_pack(dir / "big", true), "1 HD indexes, 1 referenced images");
  // The clip line has 13 bytes, so the first padding filled the file to exactly kHdIndexLimit and
  // this one exceeds it by one byte. The padding forms a comment line and adds no reference.
  write_text(dir / "big/hd/ui.txt", "clip a a.png\n" + std::string(kHdIndexLimit - 12, '#'));
  EXPECT_EQ(inspect_hd_pack(dir / "big", true).error().text, "HD index exceeds supported size");
}

}  // namespace
