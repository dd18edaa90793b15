// The impostor baking mode's command line: its checks in order, messages and exit codes, and the
// manifest the bake writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/tools/impostor_bake/bake_app.hpp"
#include "app/tools/impostor_bake/bake_job.hpp"
#include "app/tools/impostor_bake/batch_bake.hpp"
#include "engine/asset/image.hpp"

namespace skarvendel_host::app::impostor_bake {
namespace {

namespace fs = std::filesystem;

// Drives run_impostor_bake without rendering anything: the streams are strings, the batch step
// does nothing and the bake step just keeps the job it is given. SetUp lays out a small model
// folder, args() builds a complete valid command line with chosen options changed, and run()
// returns the exit code, both texts and the job. A job that is absent means the command line was
// refused before the bake step.
class ImpostorBakeOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("skarvendel-bake-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "v2a/monsters");
    // The default model. One test hashes these exact bytes, so a change here must be repeated
    // there.
    std::ofstream(root_ / "v2a/monsters/x.glb", std::ios::binary) << "glTF model bytes";
    std::ofstream(root_ / "v2a/monsters/skin.png", std::ios::binary) << "skin texels";
    std::ofstream(root_ / "outside.glb", std::ios::binary) << "outside";
    // A link that sits inside the model folder but leads out of it, for the refusal of a source
    // that escapes.
    fs::create_symlink(root_ / "outside.glb", root_ / "v2a/monsters/link.glb");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Takes extra as option and value pairs. An option already in the defaults has its value
  // replaced, a new one is appended, so args({"--out", "relative"}) still holds a single --out. A
  // last element without a partner is ignored. To leave a required option out, a test must write
  // its list by hand.
  std::vector<std::string> args(std::vector<std::string> extra = {}, const std::string& out = "out") const {
    std::vector<std::string> a = {"--v2a-dir", (root_ / "v2a").string(), "--model", "monsters/x.glb",
                                  "--clips",   "walk:loop,hit:once",     "--out",   (root_ / out).string()};
    for (std::size_t i = 0; i + 1 < extra.size(); i += 2) {
      auto it = std::find(a.begin(), a.end(), extra[i]);
      if (it != a.end())
        *(it + 1) = extra[i + 1];
      else
        a.insert(a.end(), {extra[i], extra[i + 1]});
    }
    return a;
  }

  struct Run {
    int code;
    std::string out, err;
    // Set if the bake step was reached, and empty after a refusal, help or a batch.
    std::optional<ImpostorBakeJob> job;
  };
  Run run(const std::vector<std::string>& a) const {
    std::ostringstream out, err;
    std::optional<ImpostorBakeJob> job;
    // The callback moves the job out to the local variable and reports success, so an exit code of
    // 0 here means that the command line was accepted and no frame was drawn.
    BakeIo io{out, err, [](std::span<const std::string>) { return std::expected<void, std::string>(); },
              [&](ImpostorBakeJob j) {
                job = std::move(j);
                return 0;
              }};
    const int code = run_impostor_bake(a, io);
    return {code, out.str(), err.str(), std::move(job)};
  }

  fs::path root_;
};

TEST_F(ImpostorBakeOptions, HelpAnywhereAndABakeOfTheDefaults) {
  // Help wins even in the place where --model expects its value.
  const Run help = run({"--model", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, impostor_bake_usage() + "\n");
  EXPECT_TRUE(help.err.empty());
  // The usage text holds two line breaks, and the third is the one added after it.
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 3);

  const Run ok = run(args());
  ASSERT_EQ(ok.code, 0) << ok.err;
  ASSERT_TRUE(ok.job);
  EXPECT_TRUE(ok.err.empty() && ok.out.empty());
  // The flag is the loop mode: walk:loop gives true and hit:once gives false.
  EXPECT_EQ(ok.job->clips, (std::vector<ClipRequest>{{"walk", true}, {"hit", false}}));
  EXPECT_EQ(ok.job->frames, 8u);
  EXPECT_EQ(ok.job->cell_px, 256u);
  EXPECT_EQ(ok.job->extent, 3.0f);
  EXPECT_EQ(ok.job->focus_y, 0.75f);
  // The bytes spell the content SetUp wrote to x.glb, so the hash is taken over the file as it
  // lies on disk.
  EXPECT_EQ(ok.job->source_sha256, sha256_hex(std::vector<std::uint8_t>{'g', 'l', 'T', 'F', ' ', 'm', 'o', 'd', 'e',
                                                                        'l', ' ', 'b', 'y', 't', 'e', 's'}));
  // The command itself creates the output folder before it calls the bake step. A second accepted
  // run therefore needs another name, hence out2 and out3 below.
  EXPECT_TRUE(fs::is_directory(root_ / "out"));
  EXPECT_TRUE(fs::is_empty(root_ / "out"));

  // An adaptive rate raises the default frame count to 32; walk:loop,walk:once is two clips.
  const Run adaptive = run(args({"--adaptive-fps", "8", "--clips", "walk:loop,walk:once"}, "out2"));
  ASSERT_EQ(adaptive.code, 0) << adaptive.err;
  // No --frames was passed, so 32 replaces the plain default of 8 seen above.
  EXPECT_EQ(adaptive.job->frames, 32u);
  EXPECT_EQ(adaptive.job->adaptive_fps, 8.0f);
  EXPECT_EQ(adaptive.job->clips.size(), 2u);
  // Loops name clips without a suffix; a variant file's textures are hashed in name order.
  std::ofstream(root_ / "variant.json") << R"({"skin": "monsters/skin.png"})";
  // The comma after walk leaves an empty name, which is dropped. hit is not among the loops and so
  // plays once. The value -5 shows that a leading dash does not turn an option's value into an
  // option.
  const Run variant = run(args({"--clips", "walk,hit", "--loops", "walk,", "--variant-json",
                                (root_ / "variant.json").string(), "--focus-y", "-5"},
                               "out3"));
  ASSERT_EQ(variant.code, 0) << variant.err;
  EXPECT_EQ(variant.job->clips, (std::vector<ClipRequest>{{"walk", true}, {"hit", false}}));
  // The texture map is keyed by the name in the variant file, and the path stays relative to the
  // model folder, where SetUp put skin.png.
  ASSERT_EQ(variant.job->textures.size(), 1u);
  EXPECT_EQ(variant.job->textures.at("skin").path, "monsters/skin.png");
  EXPECT_EQ(variant.job->focus_y, -5.0f);
}

// Pins exact messages, and with them the order of the checks: the first check that fails decides
// the text. A command line with nothing but --model, for example, is told about --v2a-dir although
// --out and --clips are missing too.
TEST_F(ImpostorBakeOptions, EachRefusalExitsTwoWithItsMessage) {
  // Some messages are followed by the usage text on a new line; the others end after their own
  // line.
  const std::string usage = "\n" + impostor_bake_usage() + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // bad.json parses but has a number where a path belongs, unsafe.json has a path that climbs out
  // of the folder, and notjson.json does not parse. The first and last share a message prefix and
  // are tested apart from the table.
  std::ofstream(root_ / "bad.json") << R"({"skin": 3})";
  std::ofstream(root_ / "unsafe.json") << R"({"skin": "../skin.png"})";
  std::ofstream(root_ / "notjson.json") << "{";
  // A .git entry is what makes repo count as a checkout; the case then asks for a new folder
  // directly below it.
  fs::create_directories(root_ / "repo/.git");
  // Hand-written lists are used where a required option has to be absent, and args() where one
  // value is wrong in an otherwise valid line. Some rows show an order: with both --frames and
  // --size unreadable, --frames is named, and a model that does not exist is not noticed while
  // --clips is missing. A --clips value of nothing but commas gets the --loops message. 32 frames
  // of 512 px make 16384 px and are refused, though each number is accepted in other rows or tests
  // of its own kind.
  const std::vector<Case> cases = {
      {{"-x", "1"}, "unknown argument -x" + usage},
      {{"--colour", "1"}, "unknown option --colour" + usage},
      {{"--model"}, "missing value for --model\n"},
      {{"--model", "a.glb", "--model", "b.glb"}, "duplicate option\n"},
      {{"--model", "a.glb"}, "missing --v2a-dir" + usage},
      {{"--v2a-dir", (root_ / "none").string()}, "V2A directory: No such file or directory\n"},
      {{"--v2a-dir", (root_ / "v2a").string()}, "missing --model" + usage},
      {{"--v2a-dir", (root_ / "v2a").string(), "--model", "m.glb"}, "missing --out" + usage},
      {args({"--out", "relative"}), "--out must be an absolute path outside a Git checkout\n"},
      {args({"--out", "/"}), "--out has no parent\n"},
      {args({"--out", (root_ / "none/out").string()}), "output parent: No such file or directory\n"},
      {args({"--out", (root_ / "repo/deep").string()}), "V2A-derived assets must stay outside Git checkouts\n"},
      {args({"--model", "./m.glb"}), "--model must be a relative GLB path inside --v2a-dir\n"},
      {args({"--model", "../m.glb"}), "--model must be a relative GLB path inside --v2a-dir\n"},
      {args({"--model", "m.GLB"}), "--model must be a relative GLB path inside --v2a-dir\n"},
      {args({"--model", "/m.glb"}), "--model must be a relative GLB path inside --v2a-dir\n"},
      {{"--v2a-dir", (root_ / "v2a").string(), "--model", "m.glb", "--out", (root_ / "o").string()},
       "missing --clips" + usage},
      {args({"--clips", "walk:run"}), "clip suffix must be :loop or :once\n"},
      {args({"--clips", "walk,walk"}), "--clips must contain unique safe clip/mode pairs\n"},
      {args({"--clips", "wa lk"}), "--clips must contain unique safe clip/mode pairs\n"},
      {args({"--clips", ":loop"}), "--clips must contain unique safe clip/mode pairs\n"},
      {args({"--loops", "walk", "--clips", "walk:once"}), "--loops must name clips included in --clips\n"},
      {args({"--clips", ",,"}), "--loops must name clips included in --clips\n"},
      {args({"--adaptive-fps", "fast"}), "invalid --adaptive-fps\n"},
      {args({"--adaptive-fps", "61"}), "--adaptive-fps must be between 1 and 60\n"},
      {args({"--frames", "-1"}), "invalid --frames\n"},
      {args({"--frames", "x", "--size", "y"}), "invalid --frames\n"},
      {args({"--size", "2.5"}), "invalid --size\n"},
      {args({"--extent", "three"}), "invalid --extent\n"},
      {args({"--focus-y", ""}), "invalid --focus-y\n"},
      {args({"--frames", "32", "--size", "512"}), "invalid frame, size, extent, or focus\n"},
      {args({"--frames", "0"}), "invalid frame, size, extent, or focus\n"},
      {args({"--size", "63"}), "invalid frame, size, extent, or focus\n"},
      {args({"--extent", "0"}), "invalid frame, size, extent, or focus\n"},
      {args({"--extent", "-1"}), "invalid frame, size, extent, or focus\n"},
      {args({"--extent", "inf"}), "invalid frame, size, extent, or focus\n"},
      {args({"--focus-y", "nan"}), "invalid frame, size, extent, or focus\n"},
      {args({"--model", "monsters/none.glb"}), "source monsters/none.glb: No such file or directory\n"},
      {args({"--model", "monsters/link.glb"}), "source escapes V2A directory: monsters/link.glb\n"},
      {args({"--variant-json", (root_ / "none.json").string()}),
       "cannot read variant JSON: No such file or directory\n"},
      {args({"--variant-json", (root_ / "unsafe.json").string()}), "unsafe variant material name or path\n"},
  };
  // The expected message doubles as the label of the case in a failure, and the absent job proves
  // that the bake step was not called.
  for (const Case& c : cases) {
    const Run r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(r.job) << c.err;
  }
  // Just the prefix is compared, because the rest of the message depends on what was wrong with
  // the file.
  for (const char* file : {"bad.json", "notjson.json"}) {
    const Run r = run(args({"--variant-json", (root_ / file).string()}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with("invalid variant JSON: ")) << r.err;
  }
  EXPECT_FALSE(fs::exists(root_ / "out"));  // nothing written before the last check
  // 8 frames of 1024 pass; an existing output folder is refused last.
  EXPECT_EQ(run(args({"--frames", "8", "--size", "1024", "--extent", "1e-30"})).code, 0);
  // The accepted run just before created the folder, so the same output path now fails although
  // the options are valid: 8 x 1024 = 8192 px is within the limit.
  const Run again = run(args({"--frames", "8", "--size", "1024"}));
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "output must be a new directory: File exists\n");
}

// An error from the batch step goes to the error stream with a newline and gives exit code 1,
// where a refused single bake gives 2. The bake callback returns 0, so a 1 also shows which way
// was taken.
TEST_F(ImpostorBakeOptions, TheBatchFormIsChosenByAllAnywhere) {
  std::ostringstream out, err;
  std::vector<std::string> seen;
  BakeIo io{out, err,
            [&](std::span<const std::string> a) -> std::expected<void, std::string> {
              seen.assign(a.begin(), a.end());
              return std::unexpected(std::string("missing --out"));
            },
            [](ImpostorBakeJob) { return 0; }};
  EXPECT_EQ(run_impostor_bake(std::vector<std::string>{"--v2a-dir", "v", "--all"}, io), 1);
  // The batch step gets the arguments unchanged, --all included.
  EXPECT_EQ(seen, (std::vector<std::string>{"--v2a-dir", "v", "--all"}));
  EXPECT_EQ(err.str(), "missing --out\n");
}

TEST(ImpostorBakeManifest, WritesTheJobsValuesAndPivot) {
  ImpostorBakeJob job;
  // run_impostor_bake would create this folder; the manifest writer is called directly here, so
  // the test makes it.
  job.out = fs::temp_directory_path() / ("skarvendel-bake-manifest-" + std::to_string(::getpid()));
  fs::remove_all(job.out);
  fs::create_directories(job.out);
  job.model = "monsters/x.glb";
  job.source_sha256 = std::string(64, '0');
  job.cell_px = 256;
  job.extent = 3.0f;
  job.focus_y = 0.75f;
  const auto pivot = ground_pivot_px(job);
  // Half the cell width: 256 / 2.
  EXPECT_EQ(pivot[0], 128.0f);
  // The focus height of 0.75 in an extent of 3.0 is 64 of the 256 px. The expected number is 128 +
  // 64 * 0.8660254, the last factor being the cosine of 30 degrees.
  EXPECT_FLOAT_EQ(pivot[1], 183.42563f);
  // The entry reads as name, sheet file, seconds, frames, facings and loop flag.
  ASSERT_TRUE(write_impostor_manifest(job, {{"walk", "walk__loop.png", 0.5f, 4, 8, true}}));
  std::ifstream in(job.out / "manifest.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text ends at the brace with no newline, and a job without textures still writes the empty
  // object.
  EXPECT_TRUE(text.ends_with("\"textures\": {}\n}")) << text;
  const auto read = v2a_impostor::read_impostor_manifest(text);
  ASSERT_TRUE(read);
  // The test sets neither the scale nor the yaw in the job, so these two lines pin values that
  // come from the bake's own code.
  EXPECT_EQ(read->model_scale, 0.73f);
  EXPECT_EQ(read->camera_yaw_degrees, 45.0f);
  EXPECT_EQ(read->ground_pivot_px, pivot);
  fs::remove_all(job.out);
}

// A bake of two clips (walk:loop, walk:once) at 4 frames of 64 px, with the capture handler fed images
// made here: every cell covered by a block in its middle unless the case says otherwise.
class BakeCapture : public ::testing::Test {
 protected:
  // Fills in by hand the state that on_bake_capture reads, so no renderer is needed. Both requests
  // name walk and so share one animation entry, whose last value is its length of 1 second; the
  // mode is what separates their sheets.
  void SetUp() override {
    bake_.job.out = fs::temp_directory_path() / ("skarvendel-bake-capture-" + std::to_string(::getpid()));
    fs::remove_all(bake_.job.out);
    fs::create_directories(bake_.job.out);
    bake_.job.frames = 4;
    bake_.job.cell_px = 64;
    bake_.job.clips = {{"walk", true}, {"walk", false}};
    bake_.state.clip_animations["walk"] = {{}, 0, 1.0f};
  }
  void TearDown() override { fs::remove_all(bake_.job.out); }
  // Starts fully transparent and puts a block over pixels 20 to 43 of each cell, well away from
  // the cell's edges. The result is frames * 64 wide and 8 * 64 high, which for the default of 4
  // matches the job.
  static engine::Image capture(std::uint32_t frames = 4) {
    auto image = engine::Image::new_fill(frames * 64, 8 * 64, {0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
    for (std::uint32_t f = 0; f < 8; ++f)
      for (std::uint32_t c = 0; c < frames; ++c) cover(image, c * 64 + 20, f * 64 + 20, 24);
    return image;
  }
  // Paints an opaque square. The square must lie inside the image, as the pointer is computed
  // without a bounds check.
  static void cover(engine::Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t size) {
    for (std::uint32_t y = y0; y < y0 + size; ++y)
      for (std::uint32_t x = x0; x < x0 + size; ++x) {
        auto* p = &(*image.data)[(std::size_t{y} * image.width() + x) * 4];
        p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
      }
  }
  // Takes the column (frame) first and the row (facing) second. Just the alpha is zeroed and the
  // colour stays, so a cell counts as empty by its alpha.
  static void clear_cell(engine::Image& image, std::uint32_t c, std::uint32_t f) {
    for (std::uint32_t y = f * 64; y < f * 64 + 64; ++y)
      for (std::uint32_t x = c * 64; x < c * 64 + 64; ++x)
        (*image.data)[(std::size_t{y} * image.width() + x) * 4 + 3] = 0;
  }
  // Carries its state from one handler call to the next: the retry count, the current clip and the
  // saved entries build up within a test.
  ImpostorBake bake_;
};

TEST_F(BakeCapture, AnEmptyCellIsRetriedTwelveTimesThenFailsNamingItsFacingAndFrame) {
  auto image = capture();
  clear_cell(image, 0, 0);
  auto now = std::chrono::steady_clock::now();
  // The time is an argument of the handler, so the test steps it to each deadline without waiting.
  // Setting capture_in_flight plays the part of a requested capture; the handler must clear it,
  // and must set a deadline at least kRetryDelay ahead, with no error yet.
  for (int i = 0; i < 12; ++i) {
    bake_.state.capture_in_flight = true;
    on_bake_capture(bake_, image, now);
    ASSERT_FALSE(bake_.state.pending_error) << i;
    EXPECT_FALSE(bake_.state.capture_in_flight);
    ASSERT_TRUE(bake_.state.retry_deadline);
    EXPECT_GE(*bake_.state.retry_deadline - now, kRetryDelay);
    now = *bake_.state.retry_deadline;
  }
  on_bake_capture(bake_, image, now);  // the 13th capture
  EXPECT_EQ(bake_.state.pending_error, "empty frame after renderer warm-up, facing 0, frame 0");
  // The failed clip leaves no sheet behind.
  EXPECT_TRUE(fs::is_empty(bake_.job.out));
}

TEST_F(BakeCapture, ACopyInTheMarginFailsNamingTheClipFacingAndFrame) {
  // The normal block stays in the cell, so the cell is not empty and the margin check is what
  // fails. The added pixels are at 61 and 62 across the cell.
  auto image = capture();
  cover(image, 2 * 64 + 61, 3 * 64 + 30, 2);  // cell (column 2, facing 3), 1 px inside its right margin
  on_bake_capture(bake_, image, std::chrono::steady_clock::now());
  // The message gives the facing before the frame, the reverse of the column and row order used to
  // place the block.
  EXPECT_EQ(bake_.state.pending_error,
            "frame touches canvas edge (clip walk, facing 3, frame 2); rerun with a larger --extent");
  // One cell of 64 x 64 in place of the 256 x 512 the job calls for. The earlier error is reset
  // below so that the second result cannot be the first one left over.
  auto wrong = engine::Image::new_fill(64, 64, {0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
  bake_.state.pending_error.reset();
  on_bake_capture(bake_, wrong, std::chrono::steady_clock::now());
  EXPECT_EQ(bake_.state.pending_error, "unexpected image size");
}

TEST_F(BakeCapture, SheetsAreSavedPerModeAndCroppedToTheirFrameCount) {
  bake_.job.adaptive_fps = 3.0f;  // 1 s: loop 3 columns, once 4
  // The captured image keeps the job's 4 columns for both modes; the cropping to 3 happens when
  // the loop sheet is saved.
  auto image = capture();
  clear_cell(image, 3, 5);  // a column past the loop clip's count is not tested
  on_bake_capture(bake_, image, std::chrono::steady_clock::now());
  ASSERT_FALSE(bake_.state.pending_error);
  // A saved sheet moves the handler on to the next request, so the next capture is taken as
  // walk:once.
  ASSERT_EQ(bake_.state.current_clip, 1u);
  on_bake_capture(bake_, capture(), std::chrono::steady_clock::now());
  ASSERT_FALSE(bake_.state.pending_error) << *bake_.state.pending_error;
  ASSERT_EQ(bake_.state.clip_entries.size(), 2u);
  EXPECT_EQ(bake_.state.clip_entries[0], (v2a_impostor::ImpostorClipEntry{"walk", "walk__loop.png", 1.0f, 3, 8, true}));
  EXPECT_EQ(bake_.state.clip_entries[1],
            (v2a_impostor::ImpostorClipEntry{"walk", "walk__once.png", 1.0f, 4, 8, false}));
  std::ifstream in(bake_.job.out / "walk__loop.png", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto sheet = engine::decode_png(bytes);
  ASSERT_TRUE(sheet);
  // 3 columns give 192 px where the capture was 256 px wide; the 8 facings are kept whole.
  EXPECT_EQ(sheet->width(), 3u * 64);
  EXPECT_EQ(sheet->height(), 8u * 64);
  // A sheet is created new: the same clip again fails to save.
  bake_.state.current_clip = 0;
  // Going back to the first request aims at walk__loop.png, which exists by now. The test compares
  // the start of the error, since its tail comes from the failed file operation.
  on_bake_capture(bake_, capture(), std::chrono::steady_clock::now());
  ASSERT_TRUE(bake_.state.pending_error);
  EXPECT_TRUE(bake_.state.pending_error->starts_with("save atlas: ")) << *bake_.state.pending_error;
}

TEST(BatchAppearances, RolesModesMergingAndThePlan) {
  // The first two entries have the same GLB and no textures, so they merge into one appearance.
  // The third has a texture and stays apart in spite of the shared GLB. The other four add nothing
  // and cause no error: a kind of 1.0 or "1" is not the integer 1, one entry has no clips, and the
  // unsafe path belongs to kind 2.
  const auto found = collect_appearances(R"({"entries": [
    {"kind": 1, "glb": "monsters/a.glb", "clips": {"walk": "Run", "attack": "Run", "idle": "Idle"}},
    {"kind": 1, "glb": "monsters/a.glb", "clips": {"death": "Die", "stand": 3}},
    {"kind": 1, "glb": "monsters/a.glb", "textures": {"skin": "t/red.png"}, "clips": {"hit": "Hit"}},
    {"kind": 1.0, "glb": "monsters/b.glb", "clips": {"walk": "Walk"}},
    {"kind": "1", "glb": "monsters/c.glb", "clips": {"walk": "Walk"}},
    {"kind": 1, "glb": "monsters/d.glb"},
    {"kind": 2, "glb": "../x.glb", "clips": {"walk": "Walk"}}
  ]})");
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 2u);
  const Appearance& plain = (*found)[0];
  EXPECT_TRUE(plain.textures.empty());
  // Clips are ordered by name, then once before loop. Run appears twice because walk loops and
  // attack plays once; the idle entry and the number under stand leave no clip.
  EXPECT_EQ(std::vector<ClipRequest>(plain.clips.begin(), plain.clips.end()),
            (std::vector<ClipRequest>{{"Die", false}, {"Run", false}, {"Run", true}}));
  EXPECT_EQ((*found)[1].textures.at("skin"), "t/red.png");
  // 3 + 1 clips give 4 atlases of 8 facings x 8 frames, 256 frames in all. At 256 x 256 x 4 bytes
  // that is 67,108,864 bytes, or 0.0625 GiB. The cut at 79 is the length of the expected text.
  EXPECT_EQ(batch_plan(*found, 8, 256, false).substr(0, 79),
            "Plan: 2 appearances, 1 distinct GLBs, 4 clip/mode atlases, 256 frames; 0.06 GiB");
  // 12 atlases of 8 frames at 256 px: 768 frames and 201,326,592 bytes.
  std::vector<Appearance> twelve(3);
  // 3 models x 2 clip names x 2 modes make the 12 atlases.
  for (std::size_t i = 0; i < 3; ++i) {
    twelve[i].glb = "m" + std::to_string(i) + ".glb";
    for (const char* c : {"a", "b"}) twelve[i].clips.insert({{c, true}, {c, false}});
  }
  const std::string plan = batch_plan(twelve, 8, 256, true);
  EXPECT_NE(plan.find("12 clip/mode atlases, 768 frames; 0.19 GiB decoded RGBA"), std::string::npos) << plan;
  EXPECT_NE(plan.find("\nAdaptive plan shows maximum frames and memory"), std::string::npos);
  // Faults in an entry of kind 1 stop the whole collection: a path that climbs out, textures given
  // as an array, a clip name with a space. So do a missing entries list and broken JSON.
  for (const char* bad : {R"({"entries": [{"kind": 1, "glb": "../m.glb", "clips": {"walk": "W"}}]})",
                          R"({"entries": [{"kind": 1, "glb": "m.glb", "textures": [], "clips": {"walk": "W"}}]})",
                          R"({"entries": [{"kind": 1, "glb": "m.glb", "clips": {"walk": "W W"}}]})", R"({})", "{"})
    EXPECT_FALSE(collect_appearances(bad)) << bad;
}

// A V2A folder with a mapping of three monsters (two share a GLB with different textures) and a stub
// child program that logs its arguments and behaves as the test asks.
class BatchBake : public ::testing::Test {
 protected:
  // The mapping yields three appearances in this order: plain a.glb, a.glb with the red skin, then
  // b.glb with two clips. Tests that bake a single job therefore get plain a.glb.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("skarvendel-batch-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "v2a/monsters");
    std::ofstream(root_ / "v2a/monsters/a.glb", std::ios::binary) << "model a";
    std::ofstream(root_ / "v2a/monsters/b.glb", std::ios::binary) << "model b";
    std::ofstream(root_ / "v2a/monsters/red.png", std::ios::binary) << "red";
    std::ofstream(root_ / "v2a/mapping.resolved.json") << R"({"entries": [
      {"kind": 1, "glb": "monsters/a.glb", "clips": {"walk": "Walk"}},
      {"kind": 1, "glb": "monsters/a.glb", "textures": {"skin": "monsters/red.png"}, "clips": {"walk": "Walk"}},
      {"kind": 1, "glb": "monsters/b.glb", "clips": {"walk": "Walk", "death": "Die"}}]})";
  }
  void TearDown() override { fs::remove_all(root_); }
  // Each batch writes its report under the process id: a new run of the same process needs it gone.
  void drop_reports() {
    // The output folder must exist by now, as this iterator throws on a missing one.
    for (const auto& e : fs::directory_iterator(root_ / "v2a/impostors"))
      if (e.path().filename().string().starts_with("batch-report-")) fs::remove(e.path());
  }

  // The stub: appends its arguments to args.log, then runs `body` (sh).
  fs::path stub(const std::string& body) {
    // A later stub replaces the earlier one at the same path, while args.log is appended to. Since
    // echo writes one line per start, the number of lines is the number of child runs, across
    // stubs, until a test deletes the log.
    const fs::path path = root_ / "stub.sh";
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << (root_ / "args.log").string() << "\n" << body << "\n";
    // Without the execute permission the batch could not start the script.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  // If no child has run there is no log file, and the result is empty.
  std::vector<std::string> logged() {
    std::ifstream in(root_ / "args.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  struct Run {
    std::expected<void, std::string> result;
    std::string out, err;
  };
  // Runs the batch in this process, so the process id in its file names is the test's own. With
  // with_out false the --out option is left off, which the plan cases need.
  Run batch(const fs::path& program, std::vector<std::string> extra, bool with_out = true) {
    std::vector<std::string> args = {"--all", "--v2a-dir", (root_ / "v2a").string()};
    if (with_out) args.insert(args.end(), {"--out", (root_ / "v2a/impostors").string()});
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    auto result = run_batch_bake(args, BatchIo{out, err, program});
    return {std::move(result), out.str(), err.str()};
  }
  // 9 is the length of the option name with its space. A line holding "--extent 3.75 --size" gives
  // "3.75"; if the value ended the line, substr would stop at the end.
  static std::string extent_of(const std::string& line) {
    const auto at = line.find("--extent ");
    return line.substr(at + 9, line.find(' ', at + 9) - at - 9);
  }
  fs::path root_;
};

TEST_F(BatchBake, CanvasEdgeRetriesWidenTheFrameAndATimeOutIsNotRetried) {
  // The batch tells this failure from others by the child's error text, so the stub prints the
  // same wording as the bake and exits with 1.
  const auto edge =
      stub("echo 'impostor bake failed: frame touches canvas edge (clip Walk, facing 0, frame 0)' >&2; exit 1");
  const Run run = batch(edge, {"--max-jobs", "1"});
  ASSERT_FALSE(run.result);
  EXPECT_TRUE(run.result.error().starts_with("1/1 appearances failed; see batch-report-")) << run.result.error();
  const auto lines = logged();
  // The first try and six retries, each with an extent 1.25 times the last: 3, 3.75, 4.6875 and so
  // on up to 11.444092. The next comparison holds the exact text passed to the child.
  ASSERT_EQ(lines.size(), 7u);
  const char* extents[] = {"3", "3.75", "4.6875", "5.859375", "7.3242188", "9.155273", "11.444092"};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(extent_of(lines[i]), extents[i]) << i;
  EXPECT_TRUE(lines[0].starts_with("--bake-v2a-impostors --v2a-dir ")) << lines[0];
  EXPECT_NE(lines[0].find("--clips Walk:loop --variant-json "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("--frames"), std::string::npos) << "an unspecified --frames is not passed on";
  // The progress line rounds to three decimals, while the child is given the longer number.
  EXPECT_NE(run.out.find("  expanding the common camera frame to 3.750 for all clips\n"), std::string::npos);
  EXPECT_NE(run.out.find("to 11.444 for all clips"), std::string::npos);
  EXPECT_NE(run.err.find("failed monsters/a.glb: impostor bake failed: frame touches canvas edge"), std::string::npos);
  // Nothing is left behind but the marker and the report.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root_ / "v2a/impostors")) {
    ++entries;
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == ".bake-config.json" || name.starts_with("batch-report-")) << name;
  }
  EXPECT_EQ(entries, 2u);

  // The marker in the old folder would stop a new batch without --resume, and the old log would
  // spoil the count of runs.
  fs::remove_all(root_ / "v2a/impostors");
  fs::remove(root_ / "args.log");
  // Outlasts the limit of 1 second given below.
  const auto slow = stub("sleep 5");
  const Run late = batch(slow, {"--max-jobs", "1", "--timeout-seconds", "1"});
  ASSERT_FALSE(late.result);
  EXPECT_EQ(logged().size(), 1u) << "a time-out is not retried";
  EXPECT_NE(late.err.find("failed monsters/a.glb: launch or bake: bake exceeded 1 seconds"), std::string::npos)
      << late.err;
}

TEST_F(BatchBake, PlanOutputFolderMarkerAndStaging) {
  // Shifts the arguments until --out comes first, then creates the folder named after it. An empty
  // folder and exit code 0 are enough for a successful child here.
  const auto ok = stub("while [ \"$1\" != --out ]; do shift; done; mkdir \"$2\"");
  // The plan is printed before the missing --out is reported. The same call with --plan succeeds
  // without --out.
  const Run plan = batch(ok, {}, false);
  EXPECT_EQ(plan.result.error(), "missing --out");
  // The four atlases are one each for the two looks of a.glb and two for b.glb; 4 x 8 x 8 gives
  // the 256 frames.
  EXPECT_TRUE(plan.out.starts_with("Plan: 3 appearances, 2 distinct GLBs, 4 clip/mode atlases, 256 frames;"));
  EXPECT_TRUE(batch(ok, {"--plan"}, false).result);
  // The last folder has the right name, but its parent is not the model folder.
  std::vector<std::string> bad_out = {"--all", "--v2a-dir", (root_ / "v2a").string(), "--out",
                                      (root_ / "elsewhere/impostors").string()};
  std::ostringstream sink;
  EXPECT_EQ(
      run_batch_bake(bad_out, BatchIo{sink, sink, ok}).error(),
      "batch --out must be an impostors directory inside the local V2A directory, outside Git, and not a symlink");
  // A staging folder left by an earlier run of this process id stops the batch before any child runs.
  fs::create_directories(root_ / "v2a/impostors");
  std::ofstream(root_ / "v2a/impostors/.bake-config.json") << "{}";
  // A marker alone is enough to refuse a fresh batch. With --resume its content is compared, and
  // an empty object does not match the settings.
  EXPECT_EQ(batch(ok, {}).result.error(), "cache already exists; use --resume only with the original settings");
  EXPECT_EQ(batch(ok, {"--resume"}).result.error(),
            "cache configuration or mapping changed; existing packs were left untouched");
  // Takes the marker away so that the next batch can start as a fresh one.
  fs::remove_all(root_ / "v2a/impostors");
  // Collects the appearances from the same mapping as the batch does, so that pack_name gives the
  // folder name to expect.
  const auto found = collect_appearances([&] {
    std::ifstream in(root_ / "v2a/mapping.resolved.json");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }());
  ASSERT_TRUE(found);
  const Run first = batch(ok, {"--max-jobs", "1"});
  ASSERT_TRUE(first.result) << first.result.error();  // the stub "succeeds": its empty folder is published
  EXPECT_TRUE(fs::is_directory(root_ / "v2a/impostors" / pack_name(found->front())));
  // The log has not been cleared in this test, so a count of 1 also shows that none of the refused
  // calls above started a child.
  EXPECT_EQ(logged().size(), 1u) << "--max-jobs 1 bakes one";
  drop_reports();
  // With its pack gone, the first appearance has to be baked again on resume, which leads the
  // batch to the staging path blocked below.
  fs::remove_all(root_ / "v2a/impostors" / pack_name(found->front()));
  // The staging folder is hidden by a leading dot and carries the process id and the attempt
  // number, starting at 0.
  const fs::path staging =
      root_ / "v2a/impostors" / (("." + pack_name(found->front())) + "." + std::to_string(::getpid()) + "-attempt-0");
  fs::create_directories(staging);
  const Run stopped = batch(ok, {"--max-jobs", "1", "--resume"});
  EXPECT_EQ(stopped.result.error(), "staging path exists: " + staging.string());
  EXPECT_EQ(logged().size(), 1u);
}

// A pack as the bake writes it, for the appearance of monsters/b.glb (Walk loop, Die once; 8 frames of
// 64 px), copied in by the stub.
TEST_F(BatchBake, AResumedBatchVerifiesEveryPackAndBakesNothingAndAChangedSizeStopsIt) {
  const fs::path pack = root_ / "template";
  fs::create_directories(pack);
  ImpostorBakeJob job;
  job.out = pack;
  job.model = "monsters/b.glb";
  // The hash of the text SetUp wrote to b.glb; a resumed batch can match the pack to its source by
  // it.
  job.source_sha256 = sha256_hex(std::vector<std::uint8_t>{'m', 'o', 'd', 'e', 'l', ' ', 'b'});
  job.cell_px = 64;
  // 8 frames by 8 facings of 64 px, the size that the manifest entries and the --size option below
  // also state. The three must change together.
  const auto sheet =
      engine::encode_png(engine::Image::new_fill(8 * 64, 8 * 64, {0, 0, 0, 0}, engine::TextureFormat::Rgba8Unorm));
  ASSERT_TRUE(sheet);
  for (const char* name : {"Die__once.png", "Walk__loop.png"})
    std::ofstream(pack / name, std::ios::binary).write(reinterpret_cast<const char*>(sheet->data()), sheet->size());
  ASSERT_TRUE(write_impostor_manifest(
      job, {{"Walk", "Walk__loop.png", 1.0f, 8, 8, true}, {"Die", "Die__once.png", 1.0f, 8, 8, false}}));
  // The target does not exist yet, so cp -r makes it a copy of the template; into an existing
  // folder it would nest the template one level down.
  const auto copy = stub("while [ \"$1\" != --out ]; do shift; done; cp -r " + pack.string() + " \"$2\"");
  // Replaces the mapping of three with b.glb alone, which is why the progress lines read 1/1.
  std::ofstream(root_ / "v2a/mapping.resolved.json") << R"({"entries": [
      {"kind": 1, "glb": "monsters/b.glb", "clips": {"walk": "Walk", "death": "Die"}}]})";
  const Run first = batch(copy, {"--size", "64"});
  ASSERT_TRUE(first.result) << first.result.error() << first.err;
  EXPECT_NE(first.out.find("baking 1/1: monsters/b.glb (2 clip modes)"), std::string::npos) << first.out;
  drop_reports();
  // The same settings match the marker, and the published pack is checked and kept without
  // starting the stub.
  const Run again = batch(copy, {"--size", "64", "--resume"});
  ASSERT_TRUE(again.result) << again.result.error() << again.err;
  EXPECT_NE(again.out.find("verified 1/1: monsters/b.glb"), std::string::npos) << again.out;
  EXPECT_EQ(logged().size(), 1u) << "the resumed batch bakes nothing";
  // The size is part of the recorded configuration, so 128 in place of 64 stops the batch before
  // any pack is touched.
  EXPECT_EQ(batch(copy, {"--size", "128", "--resume"}).result.error(),
            "cache configuration or mapping changed; existing packs were left untouched");
  EXPECT_EQ(logged().size(), 1u);
}

}  // namespace
}  // namespace skarvendel_host::app::impostor_bake
