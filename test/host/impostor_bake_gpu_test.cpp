// The baking mode on the Vulkan back-end (lavapipe in the test run, validation layers on): the skinned
// walker of the GLB fixtures baked at 4 frames of 64 px into one sheet per clip and a manifest; the
// sheets are read back by an independent PNG reader (python3 with PIL) where it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tools/impostor_bake/bake_app.hpp"
#include "app/tools/impostor_bake/bake_job.hpp"
#include "engine/asset/image.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "gpu/instance.hpp"

namespace skarvendel_host::app::impostor_bake {
namespace {

namespace fs = std::filesystem;

// Runs the whole bake command inside the test process against a private folder that holds one
// walker model. SetUp writes the model, bake() passes a full command line to run_impostor_bake and
// hands back the exit code with the captured streams, and the tests then read the files left under
// root_. Without a Vulkan adapter the set-up skips before root_ is set, which TearDown has to
// allow for.
class ImpostorBakeGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gpu::probe_default_adapter(gpu::Backends::vulkan(), gpu::PowerPreference::HighPerformance))
      GTEST_SKIP() << "no Vulkan adapter";
    // The process id keeps two test processes apart. Clearing the folder first matters because a
    // bake refuses an output folder that already exists.
    root_ = fs::temp_directory_path() / ("skarvendel-bake-gpu-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "v2a/monsters");
    const auto glb = fixtures::gltf_scenes::walker_glb();
    std::ofstream(root_ / "v2a/monsters/walker.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
  }
  void TearDown() override {
    // gtest runs TearDown even after a skip in SetUp, and root_ is still empty then.
    if (!root_.empty()) fs::remove_all(root_);
  }
  struct Run {
    int code;
    std::string out, err;
  };
  Run bake(const std::string& clips, const std::string& out) {
    const std::vector<std::string> args = {"--v2a-dir", (root_ / "v2a").string(),
                                           "--model",   "monsters/walker.glb",
                                           "--clips",   clips,
                                           "--out",     (root_ / out).string(),
                                           "--size",    "64",
                                           "--frames",  "4",
                                           "--extent",  "4",
                                           "--focus-y", "1.2"};
    // gtest redirects the process's stdout and stderr here, so text written past io.err also lands
    // in Run::err. The search for validation messages in the first test relies on that.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The process's own streams and batch, with the bake app's validation layers on.
    const BakeIo& own = host_bake_io();
    const BakeIo io{own.out, own.err, own.batch,
                    [](ImpostorBakeJob job) { return run_bake_app(std::move(job), true); }};
    const int code = run_impostor_bake(args, io);
    std::string o = testing::internal::GetCapturedStdout(), e = testing::internal::GetCapturedStderr();
    return {code, o, e};
  }
  // A file that does not decode is recorded as a failure and comes back as an empty image, so the
  // size assertions in the caller stop the test before any pixel is indexed.
  static engine::Image read_png(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = engine::decode_png(bytes);
    EXPECT_TRUE(image) << path;
    return image ? *image : engine::Image{};
  }
  fs::path root_;
};

TEST_F(ImpostorBakeGpu, TwoClipsMakeTwoCheckedSheetsAndAManifest) {
  const Run run = bake("walk:loop,walk:once", "pack");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "wrote 2 clips to " + (root_ / "pack").string() + "\n");
  EXPECT_EQ(run.err.find("Validation Error"), std::string::npos) << run.err;
  for (const char* name : {"walk__loop.png", "walk__once.png"}) {
    const engine::Image sheet = read_png(root_ / "pack" / name);
    // Columns are frames and rows are facings: 4 x 64 = 256 wide, 8 x 64 = 512 high.
    ASSERT_EQ(sheet.width(), 256u) << name;
    ASSERT_EQ(sheet.height(), 512u) << name;
    for (std::uint32_t f = 0; f < 8; ++f)
      for (std::uint32_t c = 0; c < 4; ++c) {
        // Counts the pixels of one cell with non-zero alpha. For facing 1, frame 2, the cell's
        // first pixel is 64 * 256 + 128 = 16512, so its alpha is byte 16512 * 4 + 3 = 66051.
        std::size_t covered = 0;
        for (std::uint32_t y = 0; y < 64; ++y)
          for (std::uint32_t x = 0; x < 64; ++x)
            covered += (*sheet.data)[((f * 64 + y) * 256 + c * 64 + x) * 4 + 3] != 0;
        EXPECT_GT(covered, 0u) << name << " facing " << f << " frame " << c;
      }
  }
  const auto manifest = [&] {
    std::ifstream in(root_ / "pack/manifest.json", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  const auto read = v2a_impostor::read_impostor_manifest(manifest);
  ASSERT_TRUE(read) << manifest;
  EXPECT_EQ(read->clips.size(), 2u);
  EXPECT_EQ(read->cell_px, 64u);
  // An independent reader: size, 8-bit RGBA and the transparent 4-pixel margins of every cell.
  // Debian's interpreter, which python3-pil serves (another python3 may come first on the path).
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // The status is 0 if the interpreter starts and can import PIL; otherwise this second check is
  // passed over and the test still succeeds.
  if (std::system((python + " -c 'import PIL' > /dev/null 2>&1").c_str()) == 0) {
    // A failed assert or sys.exit with a text both end Python with a non-zero status, which the
    // caller tests. Within a cell, x and y from 4 to 59 may be covered.
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n"
        "  im = Image.open(p)\n"
        "  assert im.size == (256, 512) and im.mode == 'RGBA', (p, im.size, im.mode)\n"
        "  a = im.getchannel('A').load()\n"
        "  for y in range(512):\n"
        "    for x in range(256):\n"
        "      if a[x, y] and (x % 64 < 4 or x % 64 >= 60 or y % 64 < 4 or y % 64 >= 60): sys.exit(f'{p} {x} {y}')\n";
    std::ofstream(root_ / "check.py") << script;
    const std::string cmd = python + " " + (root_ / "check.py").string() + " " +
                            (root_ / "pack/walk__loop.png").string() + " " + (root_ / "pack/walk__once.png").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(ImpostorBakeGpu, AClipTheModelLacksFailsWhenReachedAndKeepsEarlierSheets) {
  const Run run = bake("walk:loop,fly:once", "broken");
  EXPECT_EQ(run.code, 1);
  // Compares just the first line, since other output may follow it in the captured stream. If
  // there is no newline, find gives npos, npos + 1 wraps to 0 and the empty string fails the
  // comparison.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "impostor bake failed: GLB has no animation fly\n") << run.err;
  // walk:loop is baked and saved before fly is reached, so its sheet stays. The missing manifest
  // is what marks the folder as unfinished.
  EXPECT_TRUE(fs::exists(root_ / "broken/walk__loop.png"));
  EXPECT_FALSE(fs::exists(root_ / "broken/manifest.json"));
}

}  // namespace
}  // namespace skarvendel_host::app::impostor_bake
