// The impostor baking mode's command line: its checks in order, messages and exit codes, and the
// manifest the bake writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/impostor_bake/bake_app.hpp"
#include "app/impostor_bake/bake_job.hpp"

namespace skarvendel_host::app::impostor_bake {
namespace {

namespace fs = std::filesystem;

class ImpostorBakeOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("skarvendel-bake-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "v2a/monsters");
    std::ofstream(root_ / "v2a/monsters/x.glb", std::ios::binary) << "glTF model bytes";
    std::ofstream(root_ / "v2a/monsters/skin.png", std::ios::binary) << "skin texels";
    std::ofstream(root_ / "outside.glb", std::ios::binary) << "outside";
    fs::create_symlink(root_ / "outside.glb", root_ / "v2a/monsters/link.glb");
  }
  void TearDown() override { fs::remove_all(root_); }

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
    std::optional<ImpostorBakeJob> job;
  };
  Run run(const std::vector<std::string>& a) const {
    std::ostringstream out, err;
    std::optional<ImpostorBakeJob> job;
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
  const Run help = run({"--model", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, impostor_bake_usage() + "\n");
  EXPECT_TRUE(help.err.empty());
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 3);

  const Run ok = run(args());
  ASSERT_EQ(ok.code, 0) << ok.err;
  ASSERT_TRUE(ok.job);
  EXPECT_TRUE(ok.err.empty() && ok.out.empty());
  EXPECT_EQ(ok.job->clips, (std::vector<ClipRequest>{{"walk", true}, {"hit", false}}));
  EXPECT_EQ(ok.job->frames, 8u);
  EXPECT_EQ(ok.job->cell_px, 256u);
  EXPECT_EQ(ok.job->extent, 3.0f);
  EXPECT_EQ(ok.job->focus_y, 0.75f);
  EXPECT_EQ(ok.job->source_sha256, sha256_hex(std::vector<std::uint8_t>{'g', 'l', 'T', 'F', ' ', 'm', 'o', 'd', 'e',
                                                                        'l', ' ', 'b', 'y', 't', 'e', 's'}));
  EXPECT_TRUE(fs::is_directory(root_ / "out"));
  EXPECT_TRUE(fs::is_empty(root_ / "out"));

  // An adaptive rate raises the default frame count to 32; walk:loop,walk:once is two clips.
  const Run adaptive = run(args({"--adaptive-fps", "8", "--clips", "walk:loop,walk:once"}, "out2"));
  ASSERT_EQ(adaptive.code, 0) << adaptive.err;
  EXPECT_EQ(adaptive.job->frames, 32u);
  EXPECT_EQ(adaptive.job->adaptive_fps, 8.0f);
  EXPECT_EQ(adaptive.job->clips.size(), 2u);
  // Loops name clips without a suffix; a variant file's textures are hashed in name order.
  std::ofstream(root_ / "variant.json") << R"({"skin": "monsters/skin.png"})";
  const Run variant = run(args({"--clips", "walk,hit", "--loops", "walk,", "--variant-json",
                                (root_ / "variant.json").string(), "--focus-y", "-5"},
                               "out3"));
  ASSERT_EQ(variant.code, 0) << variant.err;
  EXPECT_EQ(variant.job->clips, (std::vector<ClipRequest>{{"walk", true}, {"hit", false}}));
  ASSERT_EQ(variant.job->textures.size(), 1u);
  EXPECT_EQ(variant.job->textures.at("skin").path, "monsters/skin.png");
  EXPECT_EQ(variant.job->focus_y, -5.0f);
}

TEST_F(ImpostorBakeOptions, EachRefusalExitsTwoWithItsMessage) {
  const std::string usage = "\n" + impostor_bake_usage() + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::ofstream(root_ / "bad.json") << R"({"skin": 3})";
  std::ofstream(root_ / "unsafe.json") << R"({"skin": "../skin.png"})";
  std::ofstream(root_ / "notjson.json") << "{";
  fs::create_directories(root_ / "repo/.git");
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
  for (const Case& c : cases) {
    const Run r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(r.job) << c.err;
  }
  for (const char* file : {"bad.json", "notjson.json"}) {
    const Run r = run(args({"--variant-json", (root_ / file).string()}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.starts_with("invalid variant JSON: ")) << r.err;
  }
  EXPECT_FALSE(fs::exists(root_ / "out"));  // nothing written before the last check
  // 8 frames of 1024 pass; an existing output folder is refused last.
  EXPECT_EQ(run(args({"--frames", "8", "--size", "1024", "--extent", "1e-30"})).code, 0);
  const Run again = run(args({"--frames", "8", "--size", "1024"}));
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "output must be a new directory: File exists\n");
}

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
  EXPECT_EQ(seen, (std::vector<std::string>{"--v2a-dir", "v", "--all"}));
  EXPECT_EQ(err.str(), "missing --out\n");
}

TEST(ImpostorBakeManifest, WritesTheJobsValuesAndPivot) {
  ImpostorBakeJob job;
  job.out = fs::temp_directory_path() / ("skarvendel-bake-manifest-" + std::to_string(::getpid()));
  fs::remove_all(job.out);
  fs::create_directories(job.out);
  job.model = "monsters/x.glb";
  job.source_sha256 = std::string(64, '0');
  job.cell_px = 256;
  job.extent = 3.0f;
  job.focus_y = 0.75f;
  const auto pivot = ground_pivot_px(job);
  EXPECT_EQ(pivot[0], 128.0f);
  EXPECT_FLOAT_EQ(pivot[1], 183.42563f);
  ASSERT_TRUE(write_impostor_manifest(job, {{"walk", "walk__loop.png", 0.5f, 4, 8, true}}));
  std::ifstream in(job.out / "manifest.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.ends_with("\"textures\": {}\n}")) << text;
  const auto read = v2a_impostor::read_impostor_manifest(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->model_scale, 0.73f);
  EXPECT_EQ(read->camera_yaw_degrees, 45.0f);
  EXPECT_EQ(read->ground_pivot_px, pivot);
  fs::remove_all(job.out);
}

// A bake of two clips (walk:loop, walk:once) at 4 frames of 64 px, with the capture handler fed images
// made here: every cell covered by a block in its middle unless the case says otherwise.
class BakeCapture : public ::testing::Test {
 protected:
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
  static engine::Image capture(std::uint32_t frames = 4) {
    auto image = engine::Image::new_fill(frames * 64, 8 * 64, {0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
    for (std::uint32_t f = 0; f < 8; ++f)
      for (std::uint32_t c = 0; c < frames; ++c) cover(image, c * 64 + 20, f * 64 + 20, 24);
    return image;
  }
  static void cover(engine::Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t size) {
    for (std::uint32_t y = y0; y < y0 + size; ++y)
      for (std::uint32_t x = x0; x < x0 + size; ++x) {
        auto* p = &(*image.data)[(std::size_t{y} * image.width() + x) * 4];
        p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
      }
  }
  static void clear_cell(engine::Image& image, std::uint32_t c, std::uint32_t f) {
    for (std::uint32_t y = f * 64; y < f * 64 + 64; ++y)
      for (std::uint32_t x = c * 64; x < c * 64 + 64; ++x)
        (*image.data)[(std::size_t{y} * image.width() + x) * 4 + 3] = 0;
  }
  ImpostorBake bake_;
};

TEST_F(BakeCapture, AnEmptyCellIsRetriedTwelveTimesThenFailsNamingItsFacingAndFrame) {
  auto image = capture();
  clear_cell(image, 0, 0);
  auto now = std::chrono::steady_clock::now();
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
  EXPECT_TRUE(fs::is_empty(bake_.job.out));
}

TEST_F(BakeCapture, ACopyInTheMarginFailsNamingTheClipFacingAndFrame) {
  auto image = capture();
  cover(image, 2 * 64 + 61, 3 * 64 + 30, 2);  // cell (column 2, facing 3), 1 px inside its right margin
  on_bake_capture(bake_, image, std::chrono::steady_clock::now());
  EXPECT_EQ(bake_.state.pending_error,
            "frame touches canvas edge (clip walk, facing 3, frame 2); rerun with a larger --extent");
  auto wrong = engine::Image::new_fill(64, 64, {0, 0, 0, 0}, engine::TextureFormat::Rgba8UnormSrgb);
  bake_.state.pending_error.reset();
  on_bake_capture(bake_, wrong, std::chrono::steady_clock::now());
  EXPECT_EQ(bake_.state.pending_error, "unexpected image size");
}

TEST_F(BakeCapture, SheetsAreSavedPerModeAndCroppedToTheirFrameCount) {
  bake_.job.adaptive_fps = 3.0f;  // 1 s: loop 3 columns, once 4
  auto image = capture();
  clear_cell(image, 3, 5);  // a column past the loop clip's count is not tested
  on_bake_capture(bake_, image, std::chrono::steady_clock::now());
  ASSERT_FALSE(bake_.state.pending_error);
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
  EXPECT_EQ(sheet->width(), 3u * 64);
  EXPECT_EQ(sheet->height(), 8u * 64);
  // A sheet is created new: the same clip again fails to save.
  bake_.state.current_clip = 0;
  on_bake_capture(bake_, capture(), std::chrono::steady_clock::now());
  ASSERT_TRUE(bake_.state.pending_error);
  EXPECT_TRUE(bake_.state.pending_error->starts_with("save atlas: ")) << *bake_.state.pending_error;
}

}  // namespace
}  // namespace skarvendel_host::app::impostor_bake
