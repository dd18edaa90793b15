// The converter's command line: usage and argument errors with their exact lines, the order of the
// checks, what each command writes, and the built program's one error line and exit status.
#include <unistd.h>

#include <cstdio>

#include "command/command.hpp"
#include "fixtures/v2a_model/unit_model.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "fixtures/v2a_ui/interface_storage.hpp"
#include "glb_checks.hpp"
#include "portal_storage.hpp"
#include "convert_fixture.hpp"
#include "process/process.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"

namespace {

using fixtures::grfl::grfl_of;

using namespace v2a_convert_test;
namespace command = v2a_convert::command;
using command::Conversions;
using command::ModelOptions;
using command::ModelOutput;
using v2a_convert::Error;
using v2a_convert::value::Value;

// The usage text is kept as a std::string so that the expected error lines below can be joined
// with plus.
const std::string USAGE(command::USAGE);
// This text is shared by the tests that pass a folder without an install. The lines they expect
// put the command word before it and a line end after it.
const char* const INSTALL_TEXT =
    "Choose your Vhorak II: Ascendant install folder. A Sablegate install has .build.info and Data; a Steam install "
    "has Data/.build.config.";

// Captures what the program prints.
struct Capture {
  // The temporary file has no name to clean up: closing the stream deletes it. A copied Capture
  // would close the same stream twice, so each test keeps its own as a local.
  std::FILE* file = std::tmpfile();
  ~Capture() { std::fclose(file); }
  // Reads the whole stream from its start, whatever has been written so far. The flush comes first
  // so that buffered output reaches the file before the rewind. Reading runs to end of file, which
  // also lets the stream take more output afterwards, as the convert test does when it passes the
  // same capture to a second conversion.
  std::string text() const {
    std::fflush(file);
    std::rewind(file);
    std::string out;
    char buf[4096];
    // Appends exactly the n bytes that fread gave, so a zero byte in the output would not cut the
    // text short.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) out.append(buf, n);
    return out;
  }
};

// Runs the command layer in this process with the unit conversion replaced by a stub. Argument
// checks, folder checks, recipe reading and file writing are the real ones, and the archive tool
// is a shell script that logs its runs.
class Commands : public InstallFolder {
 protected:
  void SetUp() override {
    InstallFolder::SetUp();
    // The script appends its arguments to tool.log, one line for each run. When the second
    // argument is "list" it prints a listing of one row: size, tab, then the stored name with
    // backslashes. The backslashes are doubled twice, once for C++ and once for printf. The
    // closing exit 0 is needed because a failed test on "$2" would otherwise become the script's
    // status.
    write_script(
        tool,
        "echo \"$*\" >> '" + (root / "tool.log").string() +
            "'\n"
            "[ \"$2\" = list ] && printf '10\\tdata:data\\\\hd\\\\character\\\\enemy\\\\zombie1.json\\n'\nexit 0");
    // Records what the command layer passed down and answers with fixed numbers: 3 bones, 2
    // meshes, two clips and no variants. It captures this, so a test may set model_error after
    // SetUp and the next call sees it; while model_error is empty the stub succeeds.
    conversions.unit_model = [this](v2a_convert::storage::AssetAccess&, std::string_view unit, const ModelOptions& o,
                                    std::uint32_t limit) -> command::Result<ModelOutput> {
      seen_unit = std::string(unit);
      seen_options = o;
      seen_limit = limit;
      if (!model_error.empty()) return std::unexpected(Error(model_error));
      return ModelOutput{bytes("GLB"), 3, 2, {"walk", "idle"}, {}};
    };
  }

  // Runs the program entry over the arguments; gives the exit status and what went to standard error.
  std::pair<int, std::string> run(std::vector<std::string> args, const Conversions* with = nullptr) {
    // The pointers borrow from args, which is taken by value and outlives the call. The list
    // starts at the command word, with no program name before it, so "Argument 3" in an error
    // means the third entry of args.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    Capture errors;
    // A null with means the fixture's conversions, including whatever the test has replaced in
    // them by now.
    const int status = command::program_main(argv, with ? *with : conversions, errors.file);
    return {status, errors.text()};
  }
  // Gives the four arguments that every command starts with, in their fixed order: command word,
  // install folder, cache folder, archive tool. Commands that need a unit, recipe or model key get
  // it appended by the test.
  std::vector<std::string> base(std::string word) {
    return {std::move(word), game.string(), cache.string(), tool.string()};
  }
  // No log file means the tool has not run since the log was last removed, and that is reported as
  // an empty string.
  std::string tool_runs() const { return fs::exists(root / "tool.log") ? read_text(root / "tool.log") : ""; }

  // Starts from the program's own conversions. SetUp swaps the unit conversion, and a test may
  // swap others before it calls run.
  Conversions conversions = command::built_conversions();
  std::string seen_unit, model_error;
  ModelOptions seen_options;
  std::uint32_t seen_limit = 0;
};

TEST_F(Commands, UsageAndArgumentErrorsAreExactLines) {
  // The literal is split in two because a hex escape takes as many hex digits as follow, and b is
  // one: written together it would be read as a single escape FFB. The byte FF cannot occur in
  // UTF-8, and the expected lines show it as the replacement character EF BF BD.
  const std::string invalid =
      "a\xFF"
      "b";
  // clang-format off
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "v2a-convert: error: " + USAGE + "\n"},
      {{"--help"}, "v2a-convert: error: --help: " + USAGE + "\n"},
      {{"ui", "a", "b", "c", "d"}, "v2a-convert: error: ui: " + USAGE + "\n"},
      {{"Portal", "a", "b", "c"}, "v2a-convert: error: Portal: " + USAGE + "\n"},
      {{"convert", "a", "b", "c"}, "v2a-convert: error: convert: " + USAGE + "\n"},
      {{"mapping", "a", "b", "c", "d"}, "v2a-convert: error: mapping: " + USAGE + "\n"},
      {{"mapping-all", "a", "b", "c", "d", "e"}, "v2a-convert: error: mapping-all: " + USAGE + "\n"},
      {{"environment", "a", "b", "c"}, "v2a-convert: error: environment: " + USAGE + "\n"},
      {{"ui", "a", invalid, "c"}, "v2a-convert: error: Argument 3 is not valid Unicode: a\xEF\xBF\xBD" "b\n"},
      {{invalid}, "v2a-convert: error: Argument 1 is not valid Unicode: a\xEF\xBF\xBD" "b\n"},
  };
  // clang-format on
  for (const auto& [args, line] : cases) {
    const auto [status, err] = run(args);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, line);
  }
  // The folder checks create the cache folder, as the next test shows, so its absence proves that
  // all these errors were found before those checks began.
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(Commands, FolderChecksComeFirstAndErrorsBecomeOneLine) {
  // Two things are wrong here, the install folder and the recipe path. The error names the install
  // folder, which shows that the recipe is not looked at until the folder checks pass.
  auto [status, err] = run(
      {"mapping", (root / "nowhere").string(), cache.string(), tool.string(), (root / "missing.toml").string(), "key"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, std::string("v2a-convert: error: mapping: ") + INSTALL_TEXT + "\n");

  // Each run of white space in an error becomes one space and the trailing one is dropped, which
  // keeps the output to one line. The runs here are a line feed with a tab, two spaces, and a
  // carriage return with a line feed and the em space E2 80 83.
  model_error = "first line\n\tsecond  line\r\n\xE2\x80\x83third ";
  std::tie(status, err) = run({"convert", game.string(), cache.string(), tool.string(), "data/x.json"});
  EXPECT_EQ(err, "v2a-convert: error: convert: first line second line third\n");

  // The last part of this path is "..", which gives no usable name for the output files. The
  // install folder is good this time, so the command gets past the folder checks before it refuses
  // the name.
  std::tie(status, err) = run({"convert", game.string(), cache.string(), tool.string(), "data/hd/.."});
  EXPECT_EQ(err, "v2a-convert: error: convert: Invalid unit filename\n");
  EXPECT_TRUE(fs::is_directory(cache));  // the folder checks ran
}

TEST_F(Commands, ConvertWritesTheModelAndItsSummary) {
  const std::string unit = "data/hd/character/enemy/zombie1.json";
  Capture messages;
  auto args = base("convert");
  args.push_back(unit);
  // Calls the command below program_main, so a failure would come back as an error value without
  // the program's prefix. Messages go to the stream that is passed in.
  auto done = command::convert_main(args, conversions, messages.file);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(messages.text(), "Converted " + unit + ": 3 bones, 2 meshes\n");
  EXPECT_EQ(seen_unit, unit);
  // The convert arguments carry no limit and no options, so these are the defaults that reach the
  // conversion.
  EXPECT_EQ(seen_limit, 1024u);
  EXPECT_TRUE(seen_options.parts.empty() && seen_options.variants.empty() && !seen_options.all_variants);
  EXPECT_EQ(files_below(cache / "glb"), (std::vector<std::string>{"zombie1.glb", "zombie1.json"}));
  EXPECT_EQ(read_text(cache / "glb/zombie1.glb"), "GLB");
  // The summary has its keys in alphabetical order, while the clips stay in the order the
  // conversion gave them. There is no line end after the closing brace.
  EXPECT_EQ(read_text(cache / "glb/zombie1.json"),
            "{\n  \"bones\": 3,\n  \"clips\": [\n    \"walk\",\n    \"idle\"\n  ],\n  \"meshes\": 2,\n"
            "  \"source\": \"data/hd/character/enemy/zombie1.json\",\n  \"variants\": {}\n}");
  EXPECT_EQ(tool_runs(), "");  // nothing needed the storage

  // Backslashes separate folders just as slashes do, and one extension is removed from the last
  // part: a.b.json gives a.b, not a.
  args.back() = "Data\\HD\\a.b.json";
  ASSERT_TRUE(command::convert_main(args, conversions, messages.file));
  EXPECT_TRUE(fs::exists(cache / "glb/a.b.glb"));
  EXPECT_TRUE(fs::exists(cache / "glb/a.b.json"));
}

TEST_F(Commands, ConvertRunsTheUnitConversionOnExtractedFiles) {
  // The storage as earlier runs of the archive tool left it in the cache: the listing, the extracted
  // files and the Granny files' flat images, so that this run needs the tool for nothing.
  namespace fx = fixtures::v2a_model;
  // One small unit: a description that names its skeleton and one body part in the variant "lit",
  // and beside it the skeleton, the model and an animation file with two clips. The summary
  // checked at the end of the test is counted from these.
  const std::map<std::string, Bytes> files = {
      {"data/hd/units/hero.json", bytes(R"({"entities": [{"name": "entity_root", "components": [
          {"type": "SkeletonDefinitionComponent", "filename": "data/hd/units/hero/hero.skeleton"}]},
          {"name": "b", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "lit"}]}]})")},
      {"data/hd/units/hero/hero.skeleton", grfl_of(fx::skeleton())},
      {"data/hd/units/hero/body_lit_lod0.model", grfl_of(fx::body())},
      {"data/hd/units/hero/animation/combined.animations", grfl_of(fx::animation_file({fx::walk(), fx::idle()}))},
  };
  std::string listing;
  for (const auto& [name, content] : files) {
    std::string stored = name;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    listing += std::to_string(content.size()) + "\tdata:" + stored + "\n";
    // Whatever is not JSON here stands for a Granny file. The raw file gets placeholder text and
    // the real content goes into the .grfl image beside it, so the conversion can succeed only if
    // it reads the images.
    const bool granny = !name.ends_with(".json");
    write_bytes(cache / "raw" / name, granny ? bytes("granny file") : content);
    if (granny) write_bytes(cache / "raw" / (name + ".grfl"), content);
  }
  // The listing's file name carries the build, fx-1, which is also the fingerprint the environment
  // test sees. With this file in place the run has no need to ask the tool for a listing.
  write_text(cache / "listfile-fx-1.tsv", listing);
  const Conversions built = command::built_conversions();
  auto args = base("convert");
  args.push_back("data/hd/units/hero.json");

  // A listed file that the storage cannot give ends the conversion, and nothing is written.
  write_script(tool,
               "echo \"$*\" >> '" + (root / "tool.log").string() + "'\n[ \"$2\" = batch ] && cat >/dev/null\nexit 0");
  const fs::path model = cache / "raw/data/hd/units/hero/body_lit_lod0.model";
  // Only the raw model is moved away; its flat image stays in the cache. The run has to fail even
  // so, which shows that the image alone does not replace the extracted file.
  fs::rename(model, root / "kept.model");
  const auto [failed, message] = run(args, &built);
  EXPECT_EQ(failed, 1);
  EXPECT_NE(message.find("convert: Cannot read " + model.string()), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(cache / "glb"));
  fs::rename(root / "kept.model", model);
  // A rename keeps a file's modification time. Setting the image to the same time makes sure that
  // it is not older than the model it belongs to.
  fs::last_write_time(model.string() + ".grfl", fs::last_write_time(model));
  // The failed run above called for the tool. Its log is dropped so that the empty log checked
  // below speaks for the second run alone.
  fs::remove(root / "tool.log");

  const auto [status, err] = run(args, &built);
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(tool_runs(), "");
  EXPECT_EQ(read_text(cache / "glb/hero.json"),
            "{\n  \"bones\": 4,\n  \"clips\": [\n    \"walk\",\n    \"idle\"\n  ],\n  \"meshes\": 1,\n"
            "  \"source\": \"data/hd/units/hero.json\",\n  \"variants\": {}\n}");
  const std::string glb = read_text(cache / "glb/hero.glb");
  // A binary glTF file starts with a 12-byte header whose first four bytes are the letters glTF.
  ASSERT_GE(glb.size(), 12u);
  EXPECT_EQ(glb.substr(0, 4), "glTF");
}

TEST_F(Commands, ModelNamesOfUnitPaths) {
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"data/zombie1.json", "zombie1"}, {"a.b.json", "a.b"}, {".hidden", ".hidden"}, {"x\\y.json", "y"},
      {"data/x.json/", "x"},           {"data/x.json/.", "x"}, {"noext", "noext"},   {"trail.", "trail"},
  };
  // clang-format on
  for (const auto& [path, name] : cases) {
    // A trailing slash or a "." part is skipped before the name is taken, so data/x.json/. still
    // gives x. A dot at the start is no extension and .hidden stays whole, while the lone dot at
    // the end of "trail." is removed.
    auto stem = command::unit_file_stem(path);
    ASSERT_TRUE(stem) << path;
    EXPECT_EQ(*stem, name);
  }
  // The stem names the output files: a reserved device name or a control character makes no file.
  for (const char* path : {"", "/", "data/..", "C:", ".", "data/CON.json", "aux", "data/com1.json", "data/a\nb.json"}) {
    auto stem = command::unit_file_stem(path);
    ASSERT_FALSE(stem) << path;
    EXPECT_EQ(stem.error().text, "Invalid unit filename");
  }
}

TEST_F(Commands, MappingConvertsOneRecipeModel) {
  const fs::path recipe = root / "mapping.toml";
  // The monster entries decide which models are referenced, and the models tables say how to
  // convert them. The unit is written as a bare name in either case; the converter finds its full
  // path through the tool's listing, which has the one row for zombie1.json.
  write_text(recipe, R"([[monster]]
model = "zombie"
[[monster]]
model = "bad.key"
[[monster]]
model = "lost"
variant = "green"
[models.zombie]
unit = "Zombie1"
parts = { torso = "lit" }
clips = ["walk"]
[models."bad.key"]
unit = "Zombie1"
[models.lost]
unit = "zombie1"
)");
  auto args = base("mapping");
  args.push_back(recipe.string());
  args.push_back("nobody");
  auto [status, err] = run(args);
  EXPECT_EQ(err, "v2a-convert: error: mapping: Mapping key is not referenced by the recipe\n");
  // The key is checked against the recipe before the storage is listed, so a mistyped key costs no
  // run of the tool.
  EXPECT_EQ(tool_runs(), "");

  // This key is referenced and has its own table, so the refusal is about the key itself, which
  // would also name the output files.
  args.back() = "bad.key";
  std::tie(status, err) = run(args);
  EXPECT_EQ(err, "v2a-convert: error: mapping: Unsafe model key bad.key\n");

  args.back() = "zombie";
  std::tie(status, err) = run(args);
  EXPECT_EQ(status, 0) << err;
  // The stream that run captures carries progress messages as well as errors, so a successful
  // mapping leaves a line here and the status has to tell the two apart.
  EXPECT_EQ(err, "Converted data/hd/character/enemy/zombie1.json: 3 bones, 2 meshes\n");
  EXPECT_EQ(seen_unit, "data/hd/character/enemy/zombie1.json");
  EXPECT_EQ(seen_options.parts, (std::map<std::string, std::string>{{"torso", "lit"}}));
  EXPECT_EQ(seen_options.clips, std::vector<std::string>{"walk"});
  // The outputs are named after the model key, zombie, and not after the unit file zombie1, unlike
  // those of the convert command.
  EXPECT_EQ(files_below(cache / "glb"), (std::vector<std::string>{"zombie.glb", "zombie.json"}));

  // A requested variant without a variant table: nothing is written.
  args.back() = "lost";
  // The variant "green" is asked for by the monster entry, not by the table models.lost, so the
  // error also shows that the two places are read together.
  std::tie(status, err) = run(args);
  EXPECT_EQ(err, "v2a-convert: error: mapping: Variant table unavailable for data/hd/character/enemy/zombie1.json\n");
  EXPECT_FALSE(fs::exists(cache / "glb/lost.glb"));

  // Index 4 is the recipe: the four base arguments come first and the model key follows it.
  args[4] = (root / "missing.toml").string();
  std::tie(status, err) = run(args);
  EXPECT_EQ(err, "v2a-convert: error: mapping: Cannot read recipe " + args[4] + ": No such file or directory\n");
}

TEST_F(Commands, AFailedSummaryWriteKeepsTheModel) {
  // The model is written before its summary. The folder in the summary's place makes the second
  // write fail, and the model already written stays. The list below leaves the folder out because
  // files_below gives files, not folders.
  fs::create_directories(cache / "glb/zombie1.json");  // a folder where the summary should go
  auto [status, err] = run({"convert", game.string(), cache.string(), tool.string(), "data/zombie1.json"});
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(
      err.starts_with("v2a-convert: error: convert: Cannot write " + (cache / "glb/zombie1.json").string() + ": "))
      << err;
  EXPECT_EQ(files_below(cache / "glb"), (std::vector<std::string>{"zombie1.glb"}));
}

TEST_F(Commands, ReadOnlyOutputIsRefused) {
  // Permission bits do not stop the superuser, so the write that this test expects to fail would
  // succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write read-only files";
  write_text(cache / "glb/zombie1.json", "old");
  // The folder around the file stays writable, so renaming a new file over the old one would be
  // allowed. The refusal must therefore come from the permission of the existing file.
  fs::permissions(cache / "glb/zombie1.json", fs::perms::owner_read);
  auto [status, err] = run({"convert", game.string(), cache.string(), tool.string(), "data/zombie1.json"});
  EXPECT_EQ(err, "v2a-convert: error: convert: Cannot write " + (cache / "glb/zombie1.json").string() +
                     ": Permission denied\n");
  EXPECT_EQ(read_text(cache / "glb/zombie1.json"), "old");
  EXPECT_TRUE(fs::exists(cache / "glb/zombie1.glb"));
}

TEST_F(Commands, EnvironmentUiAndPortalWriteWhatTheirConversionsGive) {
  const fs::path recipe = root / "env.toml";
  write_text(recipe, "name = \"town\"\n");
  std::string seen_recipe, seen_fingerprint;
  fs::path seen_glb;
  // The stub keeps what it was given and returns a manifest with its keys set in the order zeta,
  // alpha. The written file has them as alpha, zeta, so the order comes from the writer and not
  // from the conversion.
  conversions.environment = [&](v2a_convert::storage::AssetAccess&, std::string_view text, std::string_view fp,
                                std::uint32_t, const fs::path& glb) -> command::Result<Value> {
    seen_recipe = std::string(text);
    seen_fingerprint = std::string(fp);
    seen_glb = glb;
    Value manifest;
    manifest.set("zeta", 1);
    manifest.set("alpha", Value::array());
    return manifest;
  };
  // These names are relative to the ui folder: atlas/a.png ends up as glb/ui/atlas/a.png.
  conversions.ui = [&](v2a_convert::storage::AssetAccess&, std::string_view) -> command::Result<command::FileSet> {
    return command::FileSet{{"ui.resolved.json", bytes("{}")}, {"atlas/a.png", bytes("png")}};
  };
  conversions.portal = [&](v2a_convert::storage::AssetAccess&,
                           std::string_view) -> command::Result<command::PortalOutput> {
    command::PortalOutput out;
    // The portal's names already hold their folders and are placed directly under glb, unlike
    // those of the interface. The manifest value set after them adds no further file to the
    // output.
    out.files = {{"vfx/town_portal/portal.resolved.json", bytes("{}")}, {"vfx/town_portal/p.glb", bytes("g")}};
    out.manifest = Value(1);
    return out;
  };
  auto args = base("environment");
  args.push_back(recipe.string());
  auto [status, err] = run(args);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(seen_recipe, "name = \"town\"\n");
  EXPECT_EQ(seen_fingerprint, "fx-1");
  EXPECT_EQ(seen_glb, cache / "glb");
  // The folder and the file are named after the recipe file, env.toml, and not after the name
  // "town" inside it.
  EXPECT_EQ(read_text(cache / "glb/env/env.resolved.json"), "{\n  \"alpha\": [],\n  \"zeta\": 1\n}");

  std::tie(status, err) = run(base("ui"));
  EXPECT_EQ(status, 0) << err;
  std::tie(status, err) = run(base("portal"));
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(files_below(cache / "glb"),
            (std::vector<std::string>{"env/env.resolved.json", "ui/atlas/a.png", "ui/ui.resolved.json",
                                      "vfx/town_portal/p.glb", "vfx/town_portal/portal.resolved.json"}));
}

TEST_F(Commands, OutputFilesAndRecipes) {
  const fs::path blocker = root / "blocker";
  write_text(blocker, "x");
  // The parent of the target is a plain file, so the folder cannot be made. The error names the
  // folder and not the file that was to be written.
  auto folder = command::write_output_file(blocker / "a.json", bytes("x"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text, "Cannot create folder " + blocker.string() + ": Not a directory");

  ASSERT_TRUE(command::write_output_file(root / "out/deep/a.bin", bytes("one")));
  // A second write to the same path replaces the first content, and a folder in the target's place
  // is an error.
  ASSERT_TRUE(command::write_output_file(root / "out/deep/a.bin", bytes("two")));
  EXPECT_EQ(read_text(root / "out/deep/a.bin"), "two");
  fs::create_directories(root / "out/deep/dir");
  EXPECT_FALSE(command::write_output_file(root / "out/deep/dir", bytes("x")));
  // Nothing half-written or temporary is left beside the outputs.
  EXPECT_EQ(files_below(root / "out"), std::vector<std::string>{"deep/a.bin"});

  // The byte E9 starts a three-byte sequence in UTF-8, but a quote follows it, so the file is
  // refused as text before its contents count as a recipe.
  write_text(root / "latin1.toml", "name = \"caf\xE9\"\n");
  auto recipe = command::read_recipe_text(root / "latin1.toml");
  ASSERT_FALSE(recipe);
  EXPECT_EQ(recipe.error().text,
            "Cannot read recipe " + (root / "latin1.toml").string() + ": the file is not valid UTF-8");
  recipe = command::read_recipe_text(root);
  ASSERT_FALSE(recipe);
  EXPECT_EQ(recipe.error().text, "Cannot read recipe " + root.string() + ": Is a directory");
  std::string deep = "a";
  for (int i = 1; i < 40000; ++i) deep += ".a";
  write_text(root / "deep.toml", "scale = 1.0\n[" + deep + "]\n");
  recipe = command::read_recipe_text(root / "deep.toml");
  ASSERT_FALSE(recipe);
  EXPECT_EQ(recipe.error().text,
            "Cannot read recipe " + (root / "deep.toml").string() +
                ": a key of 40000 parts; at most 128 levels of nesting are read (line 2, column 1)");
}

TEST_F(Commands, TheProgramPrintsOneLineAndExitsWithStatusOne) {
  process::Command c;
  // This runs the built program, which covers what the calls in this process do not: the entry
  // point, the real standard streams and the exit status.
  c.program = V2A_CONVERT_PROGRAM;
  c.args = {"ui", (root / "missing").string(), cache.string(), tool.string()};
  c.output = process::Output::Pipe;
  c.error = process::Output::Pipe;
  auto r = process::run(c);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, process::ExitStatus::exited(1));
  EXPECT_EQ(r->output, "");
  EXPECT_EQ(r->error, std::string("v2a-convert: error: ui: ") + INSTALL_TEXT + "\n");

  // Asking for help is treated as a wrong command: the usage goes to standard error and the status
  // is 1.
  c.args = {"--help"};
  r = process::run(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, process::ExitStatus::exited(1));
  EXPECT_EQ(r->error, "v2a-convert: error: --help: " + USAGE + "\n");
}

// A recipe path that names a device or a huge file is refused by the program with the file and the cap,
// before the recipe fills memory: the runs have 1 GiB of address space, far below what reading on would take.
TEST_F(Commands, TheProgramRefusesARecipeAboveItsCapWithoutFillingMemory) {
  const fs::path huge = root / "huge.toml";
  write_text(huge, "scale = 1.0\n");
  // The cap is 16 times 2 to the power 20, or 16,777,216 bytes. This file is one byte longer and
  // the next one is exactly that long, so the pair pins the cap to the byte. Growing a file this
  // way fills it with zero bytes.
  fs::resize_file(huge, (16u << 20) + 1);
  const fs::path at_cap = root / "at-cap.toml";
  write_text(at_cap, "");
  fs::resize_file(at_cap, 16u << 20);
  const struct {
    std::string word;
    std::string recipe;
    std::string refusal;  // empty: the recipe is read whole, then refused for what it holds
  } cases[] = {
      {"environment", "/dev/zero", "larger than 16 MiB, the cap for a recipe"},
      {"mapping-all", "/dev/zero", "larger than 16 MiB, the cap for a recipe"},
      {"mapping", "/dev/zero", "larger than 16 MiB, the cap for a recipe"},
      {"environment", huge.string(), "larger than 16 MiB, the cap for a recipe"},
      {"environment", at_cap.string(), ""},
  };
  for (const auto& c : cases) {
    process::Command run;
    run.program = "/bin/sh";
    // The shell takes the word after the script as "$0", here the program, and the rest as "$@".
    // The limit is given in KiB, so 1048576 is 1 GiB. It carries over through exec, which also
    // makes the status that comes back the program's own.
    run.args = {"-c",
                "ulimit -v 1048576 && exec \"$0\" \"$@\"",
                V2A_CONVERT_PROGRAM,
                c.word,
                game.string(),
                cache.string(),
                tool.string(),
                c.recipe};
    // The mapping command takes a model key after the recipe. Without it the run would end in the
    // usage error and would not reach the recipe.
    if (c.word == "mapping") run.args.push_back("zombie");
    run.output = process::Output::Pipe;
    run.error = process::Output::Pipe;
    const auto r = process::run(run);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, process::ExitStatus::exited(1)) << c.word << " " << c.recipe << ": " << r->error;
    const std::string prefix = "v2a-convert: error: " + c.word + ": Cannot read recipe " + c.recipe + ": ";
    if (c.refusal.empty()) {
      EXPECT_NE(r->error.find("(line 1, column 1)"), std::string::npos) << r->error;
    } else {
      EXPECT_EQ(r->error, prefix + c.refusal + "\n");
    }
  }
}

// The interface and portal exports run by the program against a fake archive tool that serves the
// storage's files: they exit 0 and write their files and manifests, or, failing, write nothing.
class Exports : public InstallFolder {
 protected:
  void SetUp() override {
    InstallFolder::SetUp();
    store = root / "store";
    // The last argument is the shell command that makes a flat image. It cuts the cache's raw
    // folder off the path in "$3" and copies the prepared image from the store to "$4": for
    // raw/data/a.model in the cache, that is data/a.model.grfl in the store.
    write_store_tool(tool, store, root / "listing.txt", root / "tool.log", root / "tool.input",
                     "cp '" + store.string() + "'/\"${3#" + (cache / "raw/").string() + "}.grfl\" \"$4\"");
  }
  // Puts the files (and flat images) into the store and lists them as the tool would.
  void serve(const std::map<std::string, Bytes>& files, const std::map<std::string, Bytes>& grfl = {}) {
    std::string listing;
    for (const auto& [name, content] : files) {
      write_bytes(store / name, content);
      std::string stored = name;
      std::replace(stored.begin(), stored.end(), '/', '\\');
      listing += std::to_string(content.size()) + "\tdata:" + stored + "\n";
    }
    // The images are put into the store but not into the listing, since the listing names what the
    // storage holds and the images are made by the tool.
    for (const auto& [name, content] : grfl) write_bytes(store / (name + ".grfl"), content);
    write_text(root / "listing.txt", listing);
    // The converter keeps the listing in its cache. Without this removal, a run after a second
    // serve would still see the first set of files.
    fs::remove(cache / "listfile-fx-1.tsv");
  }
  // Runs the program and gives its exit status and standard error. A run that could not start, or
  // that ended in some way other than an exit, gives -1, which equals no real exit status. Each
  // run also checks that standard output stays empty.
  std::pair<int, std::string> run(const std::string& word) {
    process::Command c;
    c.program = V2A_CONVERT_PROGRAM;
    c.args = {word, game.string(), cache.string(), tool.string()};
    c.output = process::Output::Pipe;
    c.error = process::Output::Pipe;
    auto r = process::run(c);
    EXPECT_TRUE(r) << r.error().text;
    if (!r) return {-1, ""};
    EXPECT_EQ(r->output, "");
    return {r->status.kind == process::ExitStatus::Kind::Exited ? r->status.code : -1, r->error};
  }
  // Hashes with the system's own tool, so the sums in the manifests are compared with a result
  // that the converter had no part in. Its output starts with 64 hex digits, followed by the file
  // name.
  static std::string sha256sum(const fs::path& file) {
    process::Command c;
    c.program = "/usr/bin/sha256sum";
    c.args = {file.string()};
    c.output = process::Output::Pipe;
    auto r = process::run(c);
    EXPECT_TRUE(r && r->status.success());
    return r ? r->output.substr(0, 64) : "";
  }
  fs::path store;
};

TEST_F(Exports, InterfaceConversion) {
  std::map<std::string, Bytes> files = fixtures::v2a_ui::interface_storage();
  const std::string front = "data/hd/global/ui/panel/hud_02/front_panel.sprite";
  const Bytes front_sprite = files.at(front);
  // One required sprite is left out of both store and listing. The error names it by its role in
  // the interface, panel_background, and not by its path.
  files.erase(front);
  serve(files);
  auto [status, err] = run("ui");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "v2a-convert: error: ui: required HUD sprite panel_background missing\n");
  EXPECT_EQ(files_below(cache / "glb"), std::vector<std::string>{});

  files[front] = front_sprite;
  serve(files);
  // The log still holds the failed run. It is cleared so that the count below covers the
  // successful run alone.
  fs::remove(root / "tool.log");
  std::tie(status, err) = run("ui");
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  // The listing, then one batch run of the tool for every file read.
  const std::string runs = read_text(root / "tool.log");
  // The tool writes one log line per run. A count of 2 shows that the files are fetched together
  // and not with one process for each.
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 2) << runs;
  EXPECT_NE(runs.find(" list\n"), std::string::npos) << runs;
  const std::vector<std::string> written = files_below(cache / "glb");
  EXPECT_EQ(written.size(), 16u);
  EXPECT_EQ(written.back(), "ui/ui.resolved.json");
  auto manifest = v2a_convert::value::parse_json(read_text(cache / "glb/ui/ui.resolved.json"));
  ASSERT_TRUE(manifest) << manifest.error().text;
  EXPECT_EQ((*manifest)["build"], Value("fx-1"));
  EXPECT_EQ((*manifest)["version"], Value(1));
  for (const auto& [name, entry] : *(*manifest)["images"].as_object()) {
    // The file entries in this manifest are relative to the ui folder, not to glb.
    EXPECT_TRUE(fs::exists(cache / "glb/ui" / *entry["file"].as_string())) << name;
  }
}

TEST_F(Exports, PortalExport) {
  PortalStorage portal = portal_storage();
  std::map<std::string, Bytes> files = portal.files;
  const std::string gradient = "data/hd/vfx/textures/gradient/t_fx_portal_gradient_03.texture";
  // The texture is missing from the storage although the portal's particles refer to it. The
  // export must notice this before it writes anything.
  files.erase(gradient);
  serve(files, portal.grfl);
  auto [status, err] = run("portal");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "v2a-convert: error: portal: missing portal particle resource " + gradient + "\n");
  EXPECT_EQ(files_below(cache / "glb"), std::vector<std::string>{});

  // A failed write of one file leaves none of the others behind.
  serve(portal.files, portal.grfl);
  // A plain file now stands where the textures folder has to be made. The input is complete this
  // time, so the failure comes from writing, and the list below must hold this file and nothing
  // else.
  write_text(cache / "glb/vfx/town_portal/textures", "a file where the folder should be");
  std::tie(status, err) = run("portal");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(err.starts_with("v2a-convert: error: portal: Cannot create folder " +
                              (cache / "glb/vfx/town_portal/textures").string() + ": "))
      << err;
  EXPECT_EQ(files_below(cache / "glb"), std::vector<std::string>{"vfx/town_portal/textures"});
  // The obstacle has to go before the next run, which is expected to succeed with the same store.
  fs::remove(cache / "glb/vfx/town_portal/textures");

  std::tie(status, err) = run("portal");
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  const fs::path folder = cache / "glb";
  auto manifest = v2a_convert::value::parse_json(read_text(folder / "vfx/town_portal/portal.resolved.json"));
  ASSERT_TRUE(manifest) << manifest.error().text;
  EXPECT_EQ((*manifest)["game_build"], Value("fx-1"));
  EXPECT_EQ(files_below(folder).size(), 6u);
  int checked = 0;
  for (const auto& [name, record] : *(*manifest)["textures"].as_object()) {
    // The paths in this manifest are relative to glb, so they include the vfx folders, unlike the
    // file entries of the interface manifest.
    EXPECT_EQ(*record["sha256"].as_string(), sha256sum(folder / *record["png"].as_string())) << name;
    ++checked;
  }
  for (const auto& [name, record] : *(*manifest)["meshes"].as_object()) {
    const fs::path glb = folder / *record["glb"].as_string();
    EXPECT_EQ(*record["sha256"].as_string(), sha256sum(glb)) << name;
    const std::string bytes = read_text(glb);
    expect_valid_glb(Bytes(bytes.begin(), bytes.end()));
    ++checked;
  }
  // The five textures and meshes together with the manifest make up the six files counted above,
  // so no output goes without a record. The count also keeps the loops from passing on empty
  // tables.
  EXPECT_EQ(checked, 5);
  // The listed unit, particle and resources, each checked against the file the tool served.
  for (const auto& [path, sha] : *(*manifest)["source_sha256"].as_object()) {
    EXPECT_EQ(*sha.as_string(), sha256sum(store / path)) << path;
  }
}

}  // namespace
