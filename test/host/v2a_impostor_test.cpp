// The baked impostors: their manifest records, the loader's checks against the files they were baked
// from, and the per-frame lookups.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/manifest/text_file.hpp"
#include "app/world/texture_pool/texture_pool.hpp"
#include "app/crowd/v2a_impostor/impostor_app.hpp"
#include "app/crowd/v2a_impostor/impostor_manifest.hpp"
#include "app/crowd/v2a_impostor/v2a_impostor.hpp"
#include "gltf/gltf.hpp"

namespace skarvendel_host::app::v2a_impostor {
namespace {

namespace fs = std::filesystem;

// A manifest text with one clip; `extra` is spliced in as further top-level members.
std::string manifest_text(std::string_view clips, std::string_view extra = "") {
  // `clips` must be a whole JSON array and `extra`, when given, must begin with a comma, since
  // both are pasted in just before the closing brace without any checks.
  return std::string(R"({"version":1,"model":"ogre.glb","source_sha256":"ab","cell_px":64,"extent_world":2.5,)") +
         R"("ground_pivot_px":[32,60],"camera_yaw_degrees":45,"camera_pitch_degrees":30,"model_scale":1,)" +
         R"("clips":)" + std::string(clips) + std::string(extra) + "}";
}
constexpr std::string_view kClip =
    R"([{"name":"walk","sheet":"walk.png","duration_seconds":1,"frames":8,"facings":8,"looping":true}])";

TEST(ImpostorManifestRecords, ReadsAndRefusesByTheRules) {
  struct Case {
    const char* what;
    std::string text;
    // The match is by substring, so position details that the reader adds to a message don't
    // matter here.
    const char* error;  // a part of the message; none when the text reads
  };
  // The wording is part of the contract. With several fields absent the error names `model` before
  // `clips`, unknown keys are skipped at the top level, in clips and in textures, and a missing
  // `textures` counts as empty while a missing `clips` is an error.
  const Case cases[] = {
      {"no textures", manifest_text(kClip), nullptr},
      {"empty textures", manifest_text(kClip, R"(,"textures":{})"), nullptr},
      {"empty clips", manifest_text("[]"), nullptr},
      {"missing clips",
       R"({"version":1,"model":"a.glb","source_sha256":"ab","cell_px":64,"extent_world":1,)"
       R"("ground_pivot_px":[1,1],"camera_yaw_degrees":0,"camera_pitch_degrees":0,"model_scale":1})",
       "missing field `clips`"},
      {"missing model and clips names model", R"({"version":1})", "missing field `model`"},
      {"looping as 1",
       manifest_text(R"([{"name":"walk","sheet":"w.png","duration_seconds":1,"frames":8,"facings":8,"looping":1}])"),
       "invalid type: integer `1`, expected a boolean"},
      {"looping missing",
       manifest_text(R"([{"name":"walk","sheet":"w.png","duration_seconds":1,"frames":8,"facings":8}])"),
       "missing field `looping`"},
      {"pivot of three",
       R"({"version":1,"model":"a.glb","source_sha256":"ab","cell_px":64,"extent_world":1,"ground_pivot_px":[1,1,1],)"
       R"("camera_yaw_degrees":0,"camera_pitch_degrees":0,"model_scale":1,"clips":[]})",
       "trailing element, expected an array of length 2"},
      {"extent 1e400",
       R"({"version":1,"model":"a.glb","source_sha256":"ab","cell_px":64,"extent_world":1e400,"ground_pivot_px":[1,1],)"
       R"("camera_yaw_degrees":0,"camera_pitch_degrees":0,"model_scale":1,"clips":[]})",
       "number out of range"},
      {"unknown keys at every level",
       manifest_text(
           R"([{"name":"walk","x":[1,{"y":null}],"sheet":"w.png","duration_seconds":1,"frames":8,"facings":8,"looping":true}])",
           R"(,"baker":{"v":2},"textures":{"albedo":{"path":"a.png","sha256":"cd","note":"x"}})"),
       nullptr},
      {"a clip as a number", manifest_text("[5]"), "expected struct BakedClip"},
      {"texture short array", manifest_text("[]", R"(,"textures":{"a":["p"]})"),
       "expected struct TextureSource with 2 elements"},
      {"cell_px with a sign", R"({"version":1,"cell_px":-64})", "expected u32"},
  };
  for (const Case& c : cases) {
    // The messages streamed after an EXPECT are evaluated only when it fails, so `read.error()` in
    // the branch below isn't touched on a successful read.
    const auto read = read_impostor_manifest(c.text);
    if (!c.error) {
      EXPECT_TRUE(read) << c.what << ": " << read.error().text();
      continue;
    }
    // A fatal check, because the next line calls `error()`, which is only valid when the read
    // failed.
    ASSERT_FALSE(read) << c.what;
    EXPECT_NE(read.error().message.find(c.error), std::string::npos) << c.what << ": " << read.error().text();
  }
  const auto none = read_impostor_manifest(manifest_text("[]"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->textures.empty());
  EXPECT_TRUE(none->clips.empty());

  // 1e39 fits a double but exceeds the largest float, about 3.4e38. The reader narrows it to
  // infinity and accepts it, unlike 1e400 above, which doesn't fit a double either and is refused
  // as out of range.
  const std::string huge =
      R"({"version":1,"model":"a.glb","source_sha256":"ab","cell_px":64,"extent_world":1e39,"ground_pivot_px":[1,1],)"
      R"("camera_yaw_degrees":0,"camera_pitch_degrees":0,"model_scale":1,"clips":[]})";
  const auto infinite = read_impostor_manifest(huge);
  ASSERT_TRUE(infinite) << infinite.error().text();
  EXPECT_TRUE(std::isinf(infinite->extent_world));

  // Textures come back in key order, whatever the file's order; the array form of ten elements reads.
  const auto ordered = read_impostor_manifest(manifest_text(
      kClip, R"(,"textures":{"z_normal":{"path":"n.png","sha256":"1"},"a_albedo":{"path":"a.png","sha256":"2"}})"));
  ASSERT_TRUE(ordered);
  ASSERT_EQ(ordered->textures.size(), 2u);
  EXPECT_EQ(ordered->textures.begin()->first, "a_albedo");
  // In the array form the values stand in the order of the object's keys: version, model, digest,
  // cell, extent, pivot, yaw, pitch, scale, clips. The eleventh, the textures, may be left off and
  // then reads as empty.
  const auto array = read_impostor_manifest(R"([1,"a.glb","ab",64,1,[1,1],0,0,1,[]])");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_TRUE(array->textures.empty());
  // The writer's text reads back to the same record.
  EXPECT_EQ(read_impostor_manifest(impostor_manifest_text(*ordered)), *ordered);
}

// Compares whole text byte for byte, so a change to key order, indentation or float formatting in
// the writer shows up here, as does a newline after the closing brace.
TEST(ImpostorManifestText, FixedOrderTwoSpacesShortestFloatsNoFinalNewline) {
  Manifest m;
  m.version = 1;
  m.model = "monsters/x.glb";
  m.source_sha256 = std::string(64, 'a');
  m.cell_px = 256;
  m.extent_world = 3.0f;
  m.ground_pivot_px = {128.0f, 183.42563f};
  m.camera_yaw_degrees = 45.0f;
  m.camera_pitch_degrees = 30.0f;
  // 0.73f has to be printed as a 32-bit float. Widened to double first, its shortest form would be
  // 0.7300000190734863.
  m.model_scale = 0.73f;
  m.clips = {{"walk", "walk__loop.png", 0.5f, 4, 8, true}};
  // Whole floats keep their ".0" (3.0, 45.0), integers have none, and an empty texture map stays
  // on one line as {}.
  const std::string expected = R"({
  "version": 1,
  "model": "monsters/x.glb",
  "source_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "cell_px": 256,
  "extent_world": 3.0,
  "ground_pivot_px": [
    128.0,
    183.42563
  ],
  "camera_yaw_degrees": 45.0,
  "camera_pitch_degrees": 30.0,
  "model_scale": 0.73,
  "clips": [
    {
      "name": "walk",
      "sheet": "walk__loop.png",
      "duration_seconds": 0.5,
      "frames": 4,
      "facings": 8,
      "looping": true
    }
  ],
  "textures": {}
})";
  EXPECT_EQ(impostor_manifest_text(m), expected);
  // Textures in byte order of their names; every float reads back to the same 32-bit value.
  m.textures = {{"b", {"t/b.png", std::string(64, 'b')}}, {"B", {"t/c.png", std::string(64, 'c')}}};
  m.extent_world = 0.1f + 0.2f;
  const std::string text = impostor_manifest_text(m);
  // Byte order puts 'B' (0x42) before 'b' (0x62), so a case-insensitive or locale-aware sort would
  // fail here.
  EXPECT_LT(text.find("\"B\": {"), text.find("\"b\": {"));
  EXPECT_NE(text.find("\"path\": \"t/c.png\",\n      \"sha256\""), std::string::npos) << text;
  // Equality of the whole record shows that the shortest float text loses nothing, including for
  // the computed extent.
  EXPECT_EQ(read_impostor_manifest(text), m);
}

// Covers the two halves of sampling a clip: how many frames it gets, and at which time each frame
// is taken.
TEST(ImpostorManifestText, FrameCountsAndSampleTimes) {
  struct Count {
    std::uint32_t most;
    std::optional<float> rate;
    float duration;
    bool looping;
    std::uint32_t frames;
  };
  // Without a rate a clip gets `most` frames. With one, 8 per second over 0.5 s gives 4 frames for
  // a loop and 5 for a one-shot, which also needs its end pose; a loop's end is its start again.
  // The result stays between 1 and `most`: 1e30 gives 32, while a negative or NaN rate gives 1.
  const Count counts[] = {
      {8, std::nullopt, 0.5f, true, 8}, {8, 8.0f, 0.5f, true, 4},  {8, 8.0f, 0.5f, false, 5},
      {3, 8.0f, 0.5f, true, 3},         {3, 8.0f, 0.5f, false, 3}, {8, 1.0f, 0.01f, true, 1},
      {8, 1.0f, 0.01f, false, 2},       {8, -4.0f, 1.0f, true, 1}, {8, std::nanf(""), 1.0f, false, 1},
      {32, 1e30f, 1.0f, false, 32},
  };
  for (const Count& c : counts)
    EXPECT_EQ(clip_frame_count(c.most, c.rate, c.duration, c.looping), c.frames)
        << c.most << " " << c.rate.value_or(-1) << " " << c.duration << " " << c.looping;
  // A one-shot spreads its frames over count - 1 steps and stops just short of the end: frame 1 of
  // 5 in a 2 s clip is 1/4 * 2 * 0.999 = 0.4995, and the last is 1.998, not 2.
  const float once[] = {0.0f, 0.4995f, 0.999f, 1.4985f, 1.998f};
  for (std::uint32_t c = 0; c < 5; ++c) EXPECT_FLOAT_EQ(clip_sample_time(c, 5, 2.0f, false), once[c]) << c;
  // A loop divides by the full count instead, so frame 3 of 4 is at 3/4 of the clip and the wrap
  // back to frame 0 is one even step.
  EXPECT_FLOAT_EQ(clip_sample_time(3, 4, 2.0f, true), 3 * 2.0f / 4 * 0.999f);
  // With one frame, count - 1 would be a zero divisor; the time is 0 instead. An index past the
  // end takes the last frame's time, and a count of zero also gives 0.
  EXPECT_EQ(clip_sample_time(0, 1, 2.0f, false), 0.0f);
  EXPECT_EQ(clip_sample_time(9, 5, 2.0f, false), clip_sample_time(4, 5, 2.0f, false));
  EXPECT_EQ(clip_sample_time(0, 0, 2.0f, true), 0.0f);
}

// ---- Impostor folders on disk ----

void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, bool palette) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A fatal assertion can only be used in a function returning void, and it leaves this helper
  // alone, not the test that called it.
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[2] = {{0, 0, 0}, {200, 100, 50}};
  // libpng needs the palette set before png_write_info, which writes the chunks that come ahead of
  // the pixel data.
  if (palette) png_set_PLTE(png, info, colours, 2);
  png_write_info(png, info);
  // One byte per pixel for palette indices, four for RGBA, both at 8 bits per sample.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * (palette ? 1 : 4));
  // Indices alternate between 0 and 1 to stay inside the two-colour palette; the RGBA bytes simply
  // wrap at 256. Every row is the same, as only the format and size of a sheet matter to these
  // tests.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<png_byte>(palette ? i % 2 : i * 7);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// The digest by coreutils, independent of the loader's own hashing.
std::string sha256sum(const fs::path& path) {
  const std::string command = "sha256sum '" + path.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char buffer[65] = {};
  // The command prints the 64 hex digits first and the file name after them, so reading 64 bytes
  // takes the digest alone. If it fails, the string comes back short or empty.
  const std::size_t n = std::fread(buffer, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(buffer, n);
}

// Gives each test its own root with one model, one texture and an empty impostors folder. Tests
// take `valid()`, change what they need, write it with `write_folder` and run the loader on
// `root_`.
class ImpostorFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("skarvendel-impostors-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "units");
    fs::create_directories(root_ / "impostors");
    auto glb = v2a_convert::gltf::Gltf::create("impostor test").finish();
    ASSERT_TRUE(glb);
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before `valid()` hashes the file.
    std::ofstream(root_ / "units/ogre.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(glb->data()), static_cast<std::streamsize>(glb->size()));
    // Not a real PNG. The loader still accepts the folder, as a source texture is matched by
    // digest and not decoded.
    std::ofstream(root_ / "units/ogre_alb.png", std::ios::binary) << "albedo texels";
  }
  void TearDown() override { fs::remove_all(root_); }

  // A manifest that the loader accepts, with the digests of the files as they are.
  Manifest valid() const {
    Manifest m;
    m.version = 1;
    m.model = "units/ogre.glb";
    // Hashed on every call, so a manifest made after a source file has changed carries the new
    // digest.
    m.source_sha256 = sha256sum(root_ / m.model);
    m.cell_px = 64;
    m.extent_world = 2.5f;
    m.ground_pivot_px = {32, 60};
    m.camera_yaw_degrees = 45;
    m.camera_pitch_degrees = 30;
    m.model_scale = 1;
    // One looping and one one-shot clip with different frame counts. At 64 px per cell their
    // sheets are 512 x 512 and 256 x 512: frames across, facings down.
    m.clips = {{"walk", "walk.png", 1.0f, 8, 8, true}, {"die", "die.png", 2.0f, 4, 8, false}};
    m.textures = {{"albedo", {"units/ogre_alb.png", sha256sum(root_ / "units/ogre_alb.png")}}};
    return m;
  }

  // Writes the folder with sheets of the sizes the clips ask for (unless `sheets` is false).
  fs::path write_folder(const std::string& name, const Manifest& m, bool sheets = true) const {
    const fs::path folder = root_ / "impostors" / name;
    fs::create_directories(folder);
    // Some tests pass deliberately bad values. Sheets with a slash in the name would land outside
    // the folder and oversized ones would be slow to write, so they are skipped. The height is
    // always 8 cells, whatever `facings` says, so a wrong facing count is the only thing amiss in
    // those cases.
    if (sheets)
      for (const BakedClip& clip : m.clips)
        if (clip.sheet.find('/') == std::string::npos && clip.frames <= 32 && m.cell_px <= 1024)
          write_png(folder / clip.sheet, clip.frames * m.cell_px, 8 * m.cell_px, false);
    std::ofstream(folder / "manifest.json", std::ios::binary) << impostor_manifest_text(m);
    return folder;
  }

  fs::path root_;
};

TEST_F(ImpostorFolders, AcceptsAFolderThatMatchesItsFiles) {
  const Manifest m = valid();
  // If the sha256sum command didn't run, the digest would be empty; this stops the test here with
  // a plain cause instead of a puzzling refusal later.
  ASSERT_EQ(m.source_sha256.size(), 64u);
  write_folder("ogre", m);
  const ImpostorMap map = load_impostor_manifests(root_);
  ASSERT_EQ(map.size(), 1u);
  const auto& [key, entry] = *map.begin();
  EXPECT_EQ(key.model, "units/ogre.glb");
  // The key holds texture names and paths but no digests, because a lookup at run time knows only
  // which files a model uses.
  EXPECT_EQ(key.textures, (std::vector<std::pair<std::string, std::string>>{{"albedo", "units/ogre_alb.png"}}));
  EXPECT_EQ(entry.folder, "impostors/ogre");
  EXPECT_EQ(entry.manifest, m);
  // The digest helper agrees with coreutils, and refuses an upper-case or outside path.
  FileDigests digests(fs::canonical(root_));
  EXPECT_TRUE(verify_file_digest(digests, "units/ogre.glb", m.source_sha256));
  std::string upper = m.source_sha256;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(verify_file_digest(digests, "units/ogre.glb", upper));
  EXPECT_FALSE(verify_file_digest(digests, "../ogre.glb", m.source_sha256));
  EXPECT_FALSE(verify_file_digest(digests, "", m.source_sha256));
  // Four calls, one file read: the outside and empty paths are refused before any hashing, and the
  // ogre isn't hashed a second time.
  EXPECT_EQ(digests.files_hashed(), 1u);
}

// Each case alters an otherwise valid manifest, so the folder is refused for that change and not
// for some unrelated mismatch.
TEST_F(ImpostorFolders, RefusesAManifestThatDoesNotMatch) {
  struct Case {
    const char* what;
    std::function<void(Manifest&)> change;
  };
  const Case cases[] = {
      {"version 2", [](Manifest& m) { m.version = 2; }},
      {"parent step", [](Manifest& m) { m.model = "../x.glb"; }},
      {"rooted", [](Manifest& m) { m.model = "/x.glb"; }},
      {"gltf", [](Manifest& m) { m.model = "units/ogre.gltf"; }},
      {"clip with a space", [](Manifest& m) { m.clips[0].name = "walk 1"; }},
      {"two loop clips of one name",
       [](Manifest& m) {
         // A clip is identified by name and mode together. Making "die" a second looping "walk"
         // therefore collides, while the same name in both modes is accepted further down.
         m.clips[1].name = "walk";
         m.clips[1].looping = true;
       }},
      {"empty clip name", [](Manifest& m) { m.clips[0].name = ""; }},
      {"sheet in a subfolder", [](Manifest& m) { m.clips[0].sheet = "../walk.png"; }},
      {"sheet not png", [](Manifest& m) { m.clips[0].sheet = "walk.webp"; }},
      {"pitch 89", [](Manifest& m) { m.camera_pitch_degrees = 89.0f; }},
      {"negative pitch", [](Manifest& m) { m.camera_pitch_degrees = -1.0f; }},
      {"cell 63", [](Manifest& m) { m.cell_px = 63; }},
      {"cell 32", [](Manifest& m) { m.cell_px = 32; }},
      {"cell 2048", [](Manifest& m) { m.cell_px = 2048; }},
      {"129 clips",
       [](Manifest& m) {
         // The added clips have distinct names and share a sheet that exists with the right size,
         // which leaves the number of clips as the only broken rule.
         for (int i = 0; m.clips.size() < 129; ++i)
           m.clips.push_back({"c" + std::to_string(i), "walk.png", 1, 8, 8, true});
       }},
      {"four facings", [](Manifest& m) { m.clips[1].facings = 4; }},
      {"infinite extent", [](Manifest& m) { m.extent_world = std::numeric_limits<float>::infinity(); }},
      {"zero scale", [](Manifest& m) { m.model_scale = 0.0f; }},
      {"pivot past the cell", [](Manifest& m) { m.ground_pivot_px[1] = 65.0f; }},
      {"no clips", [](Manifest& m) { m.clips.clear(); }},
      {"seven facings", [](Manifest& m) { m.clips[0].facings = 7; }},
      {"33 frames", [](Manifest& m) { m.clips[0].frames = 33; }},
      {"zero duration", [](Manifest& m) { m.clips[0].duration_seconds = 0.0f; }},
      {"upper-case digest",
       [](Manifest& m) {
         // Digests are compared in lower case only, so the right digest in capitals is still
         // refused.
         for (char& c : m.source_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }},
      {"texture digest of another file", [](Manifest& m) { m.textures.begin()->second.sha256 = m.source_sha256; }},
      {"texture outside", [](Manifest& m) { m.textures.begin()->second.path = "../ogre_alb.png"; }},
  };
  for (const Case& c : cases) {
    // Without this, sheets from the previous case would remain and could stand in for ones that
    // this case doesn't write.
    fs::remove_all(root_ / "impostors");
    Manifest m = valid();
    c.change(m);
    write_folder("ogre", m);
    EXPECT_TRUE(load_impostor_manifests(root_).empty()) << c.what;
  }
  // The same clip in both modes: two entries and two sheets that differ in the mode word only.
  fs::remove_all(root_ / "impostors");
  Manifest both = valid();
  // 4 and 5 frames are what `clip_frame_count` gives for a loop and a one-shot at the same rate.
  both.clips = {{"walk", "walk__loop.png", 1.0f, 4, 8, true}, {"walk", "walk__once.png", 1.0f, 5, 8, false}};
  write_folder("ogre", both);
  EXPECT_EQ(load_impostor_manifests(root_).size(), 1u);
  // Pitch 88.9 is still accepted.
  fs::remove_all(root_ / "impostors");
  Manifest steep = valid();
  // Just under the 89 degrees refused above, which pins the limit from both sides.
  steep.camera_pitch_degrees = 88.9f;
  write_folder("ogre", steep);
  EXPECT_EQ(load_impostor_manifests(root_).size(), 1u);
}

TEST_F(ImpostorFolders, RefusesSheetsOfAnotherFormatOrSize) {
  for (int variant = 0; variant < 3; ++variant) {
    fs::remove_all(root_ / "impostors");
    const Manifest m = valid();
    const fs::path folder = write_folder("ogre", m);
    // The sheet is replaced after the folder was written, so the manifest stays valid and only the
    // PNG disagrees with it.
    if (variant == 0) write_png(folder / "walk.png", 8 * 64, 8 * 64, true);       // palette
    // 8 frames of 64 px need a width of 512; at 511 the last frame would be cut, so the size must
    // match exactly.
    if (variant == 1) write_png(folder / "walk.png", 8 * 64 - 1, 8 * 64, false);  // one pixel short
    if (variant == 2) fs::remove(folder / "die.png");
    std::vector<ImpostorRefusal> refusals;
    EXPECT_TRUE(load_impostor_manifests(root_, true, &refusals).empty()) << variant;
    const char* reasons[] = {"sheet \"walk.png\" is no 8-bit RGBA PNG",
                             "sheet \"walk.png\" is 511 x 512, not 512 x 512", "sheet \"die.png\" is missing"};
    // One refusal per folder, named without the "impostors/" prefix that an accepted entry's
    // `folder` carries.
    EXPECT_EQ(refusals, (std::vector<ImpostorRefusal>{{"ogre", reasons[variant]}}));
  }
}

TEST_F(ImpostorFolders, SkipsLargeHiddenAndTamperedFolders) {
  const Manifest m = valid();
  // A manifest padded to one byte past the cap; the same padded to exactly the cap is read.
  std::string text = impostor_manifest_text(m);
  const fs::path big = write_folder("big", m);
  // Spaces after the closing brace are valid JSON, so the size alone decides: text plus cap + 1 -
  // text is 1000001 bytes here, and exactly 1000000 in the second write, which replaces the first.
  std::ofstream(big / "manifest.json", std::ios::binary)
      << text << std::string(kManifestCapBytes + 1 - text.size(), ' ');
  EXPECT_TRUE(load_impostor_manifests(root_).empty());
  const auto refused = manifest::read_text_file(big / "manifest.json", {kManifestCapBytes, "an impostor manifest"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "larger than 1000000 bytes, the cap for an impostor manifest");
  std::ofstream(big / "manifest.json", std::ios::binary) << text << std::string(kManifestCapBytes - text.size(), ' ');
  EXPECT_EQ(load_impostor_manifests(root_).size(), 1u);
  fs::remove_all(big);

  // The content is the same valid manifest; the leading dot alone makes the loader pass the folder
  // over.
  write_folder(".staging", m);
  EXPECT_TRUE(load_impostor_manifests(root_).empty());
  fs::remove_all(root_ / "impostors/.staging");

  // A model changed after the bake disables its impostor.
  write_folder("ogre", m);
  ASSERT_EQ(load_impostor_manifests(root_).size(), 1u);
  // Appending keeps the path and the old bytes, so just the digest in the manifest no longer fits.
  std::ofstream(root_ / "units/ogre.glb", std::ios::binary | std::ios::app) << "!";
  EXPECT_TRUE(load_impostor_manifests(root_).empty());
}

// When folders share a key, none of them wins, so the outcome doesn't depend on which one is read
// first. Folders with other keys are unaffected.
TEST_F(ImpostorFolders, DuplicateClaimsCancel) {
  const Manifest m = valid();
  Manifest other = valid();
  other.textures.clear();  // another key: the same model without its texture
  write_folder("a", m);
  write_folder("b", m);
  write_folder("c", other);
  ImpostorMap map = load_impostor_manifests(root_);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.folder, "impostors/c");
  // With three claims the loader must remember that the key was already cancelled; merely erasing
  // the entry on the second claim would let the third one in.
  write_folder("d", m);  // a third claim does not bring the key back
  std::vector<ImpostorRefusal> refusals;
  map = load_impostor_manifests(root_, true, &refusals);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.folder, "impostors/c");
  const std::string claim = "another folder claims the same model and textures";
  // Every claimant is reported, the first included, in order of folder name.
  EXPECT_EQ(refusals, (std::vector<ImpostorRefusal>{{"a", claim}, {"b", claim}, {"d", claim}}));
}

// ---- The per-frame lookups, on a map built in memory ----

ImpostorMap one_impostor(std::uint32_t cell_px = 64) {
  Manifest m;
  m.version = 1;
  m.model = "units/ogre.glb";
  m.cell_px = cell_px;
  m.extent_world = 2.0f;
  // In a 64 px cell this pivot lies 16 px left of the centre and 16 px below it, a quarter cell
  // each way, which is where the offsets checked below come from.
  m.ground_pivot_px = {16, 48};
  m.camera_yaw_degrees = 45;
  m.camera_pitch_degrees = 30;
  m.model_scale = 0.5f;
  // Listed in an order that matches neither the sheet names nor the modes, so the sorting in
  // `impostor_clips_for` has work to do. There are no files behind this map; the lookups work from
  // the records alone.
  m.clips = {{"walk", "walk.png", 1.0f, 8, 8, true},
             {"die", "die.png", 2.0f, 8, 8, false},
             {"idle", "a_idle.png", 3.0f, 4, 8, true}};
  ImpostorMap map;
  map.emplace(ImpostorKey{m.model, {{"albedo", "units/ogre_alb.png"}}}, ImpostorEntry{m, "impostors/ogre"});
  return map;
}

ImpostorModelRef ogre(const char* clip, std::uint32_t mode) {
  ImpostorModelRef ref;
  ref.source = "v2a";
  ref.asset_path = "v2a://units/ogre.glb";
  ref.texture_overrides = {{"albedo", "units/ogre_alb.png"}};
  ref.clip = clip;
  ref.playback_mode = mode;
  return ref;
}

// The manifest stores degrees but the lookups take radians. These two equal the baked camera, so a
// test that passes them unchanged sees no turn and no tilt.
constexpr float kPitch = 30.0f * std::numbers::pi_v<float> / 180.0f;
constexpr float kYaw = 45.0f * std::numbers::pi_v<float> / 180.0f;

TEST(ImpostorLookup, ClipsComeLoopingFirstThenBySheet) {
  const ImpostorMap map = one_impostor();
  const auto clips = impostor_clips_for(map, ogre("walk", 0));
  ASSERT_EQ(clips.size(), 3u);
  // By sheet name alone the order would be a_idle, die, walk; looping clips going first moves
  // "die" to the end.
  EXPECT_EQ(clips[0].name, "idle");
  EXPECT_EQ(clips[1].name, "walk");
  EXPECT_EQ(clips[2].name, "die");
  ImpostorModelRef other_source = ogre("walk", 0);
  other_source.source = "user";
  EXPECT_TRUE(impostor_clips_for(map, other_source).empty());
  ImpostorModelRef bare = ogre("walk", 0);
  // Same model, but without its texture it is another key, so the baked look isn't used for a
  // differently textured model.
  bare.texture_overrides.clear();
  EXPECT_TRUE(impostor_clips_for(map, bare).empty());
}

TEST(ImpostorLookup, FramesFollowPhaseProgressAndCamera) {
  const ImpostorMap map = one_impostor();
  // The last argument is the phase of a loop. -0.25 wraps to 0.75, and 0.75 of 8 frames is frame
  // 6; the facing stays 2 because the camera is at its baked yaw.
  const auto walk = impostor_frame(map, ogre("walk", 0), 2, kYaw, kPitch, true, 0.0f, -0.25f);
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->frame, 6u);
  EXPECT_EQ(walk->facing, 2u);
  EXPECT_EQ(walk->frames, 8u);
  EXPECT_EQ(walk->sheet, "v2a://impostors/ogre/walk.png");
  // One cell is 1/8 of the sheet both ways, so frame 6 and facing 2 start at u = 6/8 = 0.75 and v
  // = 2/8 = 0.25.
  EXPECT_FLOAT_EQ(walk->uv_scale[0], 0.125f);
  EXPECT_FLOAT_EQ(walk->uv_scale[1], 0.125f);
  EXPECT_FLOAT_EQ(walk->uv_offset[0], 0.75f);
  EXPECT_FLOAT_EQ(walk->uv_offset[1], 0.25f);
  EXPECT_FLOAT_EQ(walk->world_width, 4.0f);
  // The height is stretched by 1 / cos(pitch), at 30 degrees from 4 to about 4.62. The offsets are
  // the pivot's quarter cell: 1 across and about 1.15 up.
  EXPECT_NEAR(walk->world_height, 4.0f / std::cos(kPitch), 1e-5f);
  EXPECT_NEAR(walk->vertical_offset, walk->world_height * 0.25f, 1e-5f);
  EXPECT_NEAR(walk->horizontal_offset, 1.0f, 1e-6f);
  // 32 is 8 facings times 4 bytes per pixel, which makes 1048576 bytes for this sheet.
  EXPECT_EQ(walk->sheet_bytes, 64u * 64u * 8u * 32u);
  EXPECT_FLOAT_EQ(walk->duration_seconds, 1.0f);

  // 0.999999 of 8 is 7.999992, which must be cut to 7; rounding would give a ninth frame that the
  // sheet doesn't have.
  EXPECT_EQ(impostor_frame(map, ogre("walk", 1), 0, kYaw, kPitch, true, 0.0f, 0.999999f)->frame, 7u);
  // One-shot clips run on progress and hold their last frame: both 1 and the out-of-range 7 stay
  // at frame 7 instead of wrapping.
  EXPECT_EQ(impostor_frame(map, ogre("die", 2), 0, kYaw, kPitch, true, 1.0f, 0.0f)->frame, 7u);
  EXPECT_EQ(impostor_frame(map, ogre("die", 2), 0, kYaw, kPitch, true, 7.0f, 0.0f)->frame, 7u);
  ImpostorModelRef own = ogre("die", 3);
  // In mode 3 the reference's own progress counts and the argument is ignored: 0.5 gives frame 4,
  // where the passed 1.0 would give 7.
  own.progress = 0.5f;
  EXPECT_EQ(impostor_frame(map, own, 0, kYaw, kPitch, true, 1.0f, 0.0f)->frame, 4u);

  // A quarter turn of the camera moves two facings on, wrapping past 7.
  const float quarter = std::numbers::pi_v<float> / 2.0f;
  // Each facing spans 45 degrees, so 7 + 2 = 9 wraps to 1, and in the other direction 0 - 2 wraps
  // to 6.
  EXPECT_EQ(impostor_frame(map, ogre("walk", 0), 7, kYaw + quarter, kPitch, true, 0, 0)->facing, 1u);
  EXPECT_EQ(impostor_frame(map, ogre("walk", 0), 0, kYaw - quarter, kPitch, true, 0, 0)->facing, 6u);

  const float degree = std::numbers::pi_v<float> / 180.0f;
  // A sheet shows one pitch only, so a small deviation is tolerated (0.9 degrees passes) and a
  // larger one (1.5, either way) yields no impostor frame.
  EXPECT_TRUE(impostor_frame(map, ogre("walk", 0), 0, kYaw, kPitch + 0.9f * degree, true, 0, 0));
  EXPECT_FALSE(impostor_frame(map, ogre("walk", 0), 0, kYaw, kPitch + 1.5f * degree, true, 0, 0));
  EXPECT_FALSE(impostor_frame(map, ogre("walk", 0), 0, kYaw, kPitch - 1.5f * degree, true, 0, 0));
  EXPECT_FALSE(impostor_frame(map, ogre("walk", 0), 0, kYaw, kPitch, false, 0, 0));
  EXPECT_FALSE(impostor_frame(map, ogre("walk", 2), 0, kYaw, kPitch, true, 0, 0));  // looping clip by progress
  EXPECT_FALSE(impostor_frame(map, ogre("die", 0), 0, kYaw, kPitch, true, 0, 0));   // one-shot clip on time
  EXPECT_FALSE(impostor_frame(map, ogre("run", 0), 0, kYaw, kPitch, true, 0, 0));
  EXPECT_FALSE(impostor_frame(map, ogre("walk", 0), 0, kYaw, kPitch, true, 0, std::nanf("")));
  ImpostorModelRef turned = ogre("walk", 0);
  // The model's own extra rotation is refused even when small, as the sheet only holds the eight
  // baked facings.
  turned.extra_rotation = 0.1f;
  EXPECT_FALSE(impostor_frame(map, turned, 0, kYaw, kPitch, true, 0, 0));
  ImpostorModelRef no_clip = ogre("walk", 0);
  no_clip.clip.reset();
  EXPECT_FALSE(impostor_frame(map, no_clip, 0, kYaw, kPitch, true, 0, 0));
}

TEST(ImpostorLookup, SheetBytesOfALargeCell) {
  const ImpostorMap map = one_impostor(256);
  EXPECT_EQ(impostor_frame(map, ogre("walk", 0), 0, kYaw, kPitch, true, 0, 0)->sheet_bytes, 16'777'216u);
}

TEST(ImpostorSheets, TheMapsSheetsTakeTheirBytesFromTheSceneryBudget) {
  ImpostorMap map = one_impostor(256);
  const auto sheets = impostor_map_sheets(map);
  ASSERT_EQ(sheets.size(), 3u);
  // 256 * 256 * 8 * 32 = 16777216 bytes. The walk sheet leads here, though `impostor_clips_for`
  // would put idle first.
  EXPECT_EQ(sheets[0], (ImpostorSheetEntry{"v2a://impostors/ogre/walk.png", 16'777'216u, 8}));
  texture_pool::TexturePool pool;
  pool.base_budget = 100 * texture_pool::kMiB;
  pool.impostor_sheets = sheets.size();
  for (const auto& s : sheets) pool.impostor_sheet_bytes += s.bytes;
  // Walk and die take 16 MiB each and the four-frame idle 8 MiB, in total 40 MiB or 41943040
  // bytes, leaving 60 of the 100 MiB for scenery.
  EXPECT_EQ(texture_pool::scenery_budget(pool), 100 * texture_pool::kMiB - pool.impostor_sheet_bytes);
  EXPECT_TRUE(texture_pool::texture_pool_summary(pool).ends_with(", 3 impostor sheets of 41943040 bytes"))
      << texture_pool::texture_pool_summary(pool);
  // More sheet bytes than budget must give zero; a plain unsigned subtraction would wrap to a huge
  // budget.
  pool.impostor_sheet_bytes = 200 * texture_pool::kMiB;
  EXPECT_EQ(texture_pool::scenery_budget(pool), 0u);
}

TEST(ImpostorSheets, EntriesCountEightFacingsOfFourBytes) {
  const BakedClip walk{"walk", "walk.png", 1.0f, 8, 8, true}, die{"die", "die.png", 1.0f, 3, 8, false};
  // Walk is passed twice on purpose: entries match the clips one for one and in order, and repeats
  // are kept, so a caller that sums bytes has to watch for them.
  const BakedClip* const clips[] = {&walk, &die, &walk};
  const auto entries = impostor_sheet_entries("impostors/ogre", 256, clips);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (ImpostorSheetEntry{"v2a://impostors/ogre/walk.png", 16'777'216u, 8}));
  EXPECT_EQ(entries[1], (ImpostorSheetEntry{"v2a://impostors/ogre/die.png", 256u * 256u * 3u * 32u, 3}));
  EXPECT_EQ(entries[2], entries[0]);
  // Computed in 64 bits: the largest cell and frame count do not wrap.
  const BakedClip big{"b", "b.png", 1.0f, 4294967295u, 8, true};
  const BakedClip* const one[] = {&big};
  // The product is close to 2^57, which fits 64 bits but not 32. The frame count is far above what
  // the folder loader accepts, so the arithmetic holds without relying on that check.
  EXPECT_EQ(impostor_sheet_entries("x", 1024, one)[0].bytes, 1024ull * 1024ull * 4294967295ull * 32ull);
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_impostor
