// The front end's sprite-sheet manifests: the reading rules of the record (object and array forms,
// missing, duplicate and unknown fields, number kinds and ranges) and the loader's range and page checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/interface/frontend/sprite_sheet.hpp"
#include "log_capture.hpp"

namespace skarvendel_host::app::frontend {
namespace {

namespace fs = std::filesystem;

// The fields without braces, to be placed inside an object. The numbers agree with each other: 4
// columns by 3 rows hold the 12 frames of one page.
constexpr std::string_view kNumbers =
    R"("frames": 12, "columns": 4, "rows": 3, "frame_width": 64, "frame_height": 32, "frames_per_page": 12)";

// The frame rate is passed as text, so a case can write a number no C++ double holds, such as
// 1e400. The doubled braces are how the format string writes a single brace.
std::string object(std::string_view fps, std::string_view rest = kNumbers, std::string_view pages = R"(["a.png"])") {
  return fmt::format(R"({{"fps": {}, {}, "pages": {}}})", fps, rest, pages);
}

TEST(SpriteSheetManifest, ReadingRules) {
  struct Case {
    std::string text;
    std::optional<std::string> error;  // a part of the error text; none: reads
  };
  // The number cases sit on the edges of the types. 1e39 fits a double but not a float and still
  // reads, while 1e400 fits neither and is refused. 4294967296 is 2^32, one more than a u32 holds,
  // and 12.0 is refused because of its form although its value is whole. A repeated known field is
  // an error, but unknown fields are skipped whatever they hold.
  const std::vector<Case> cases = {
      {object("12"), std::nullopt},
      {object("12.5"), std::nullopt},
      {object("1e39"), std::nullopt},
      {object("1e400"), "out of range"},
      {fmt::format(R"({{"fps": 12, {}}})", kNumbers), "missing field `pages`"},
      {fmt::format(R"({{{}}})", kNumbers), "missing field `fps`"},
      {object(
           "12",
           R"("frames": 12.0, "columns": 4, "rows": 3, "frame_width": 64, "frame_height": 32, "frames_per_page": 12)"),
       "expected u32"},
      {object("12",
              R"("frames": -1, "columns": 4, "rows": 3, "frame_width": 64, "frame_height": 32, "frames_per_page": 12)"),
       "u32"},
      {object(
           "12",
           R"("frames": 4294967296, "columns": 4, "rows": 3, "frame_width": 64, "frame_height": 32, "frames_per_page": 12)"),
       "invalid value: integer `4294967296`"},
      {object("12", std::string(kNumbers).append(R"(, "frames": 2)")), "duplicate field `frames`"},
      {object("12", std::string(kNumbers).append(R"(, "extra": {"x": [null, true]}, "more": "text")")), std::nullopt},
      {object("12", kNumbers, "[]"), std::nullopt},
      {object("12", kNumbers, "[null]"), "invalid type"},
      {object("12") + " x", "line 1"},
      {R"([12, 12, 4, 3, 64, 32, 12, ["a.png"]])", std::nullopt},
      {R"([12, 12, 4, 3, 64, 32, 12])", "struct Manifest with 8 elements"},
      {R"([12, 12, 4, 3, 64, 32, 12, ["a.png"], 1])", "trailing element"},
      {R"("text")", "expected struct Manifest"},
  };
  for (const Case& c : cases) {
    const auto read = read_sprite_sheet_manifest(c.text);
    if (!c.error) {
      // The error text is only evaluated when the check fails, so asking a successful result for
      // its error does not happen here.
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error().text();
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_NE(read.error().text().find(*c.error), std::string::npos) << c.text << ": " << read.error().text();
    }
  }
  const auto whole = read_sprite_sheet_manifest(object("12.5"));
  // The array form carries no names, so position decides: frame rate, frames, columns, rows, frame
  // width, frame height, frames per page, pages. The comparisons below would show two fields
  // swapped, as long as their numbers differ.
  const auto array = read_sprite_sheet_manifest(R"([12.5, 12, 4, 3, 64, 32, 12, ["a.png"]])");
  ASSERT_TRUE(whole && array);
  EXPECT_EQ(whole->fps, 12.5f);
  EXPECT_EQ(whole->frames, array->frames);
  EXPECT_EQ(whole->fps, array->fps);
  EXPECT_EQ(std::tie(whole->columns, whole->rows, whole->frame_width, whole->frame_height, whole->frames_per_page),
            std::tie(array->columns, array->rows, array->frame_width, array->frame_height, array->frames_per_page));
  EXPECT_EQ(whole->pages, array->pages);
  // Reading lets through an infinite rate and an empty page list. Refusing them is left to the
  // loader, whose cases below include both.
  EXPECT_TRUE(std::isinf(read_sprite_sheet_manifest(object("1e39"))->fps));
  EXPECT_TRUE(read_sprite_sheet_manifest(object("12", kNumbers, "[]"))->pages.empty());
}

TEST(SpriteSheetManifest, LoaderChecks) {
  const fs::path dir = fs::temp_directory_path() / ("sprite_sheet_test_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  // The pages hold the word "page" and no image, and sheets naming them are still expected to
  // load, so the loader's checks cannot include decoding them.
  std::ofstream(dir / "a.png") << "page";
  std::ofstream(dir / "b.png") << "page";
  std::ofstream(dir / "sub" / "c.png") << "page";
  // This file really exists one level above the folder, so the case naming it is refused for
  // leaving the folder and not because the page is missing.
  std::ofstream(dir.parent_path() / "outside.png") << "page";
  const auto numbers = [](int frames, int columns, int rows, int w, int h, int per) {
    return fmt::format(
        R"("frames": {}, "columns": {}, "rows": {}, "frame_width": {}, "frame_height": {}, "frames_per_page": {})",
        frames, columns, rows, w, h, per);
  };
  struct Case {
    std::string text;
    bool loads;
  };
  // The size cases bound a whole page at 8192 pixels a side: 4 columns of 2048 are just allowed, 4
  // of 2049 make 8196 and 3 rows of 2731 make 8193, both too many. With 65536 columns of 65536
  // pixels the product is 2^32, which wraps to 0 in 32 bits and would pass if not computed wider.
  // 13 frames at 12 a page need a second page, and 13 a page do not fit a grid of 4 by 3.
  const std::vector<Case> cases = {
      {object("12", numbers(12, 4, 3, 64, 32, 12)), true},
      {object("1", numbers(1, 1, 1, 1, 1, 1)), true},
      {object("120", numbers(24, 4, 3, 2048, 32, 12), R"(["a.png", "sub/c.png"])"), true},
      {object("0.5", numbers(12, 4, 3, 64, 32, 12)), false},
      {object("120.5", numbers(12, 4, 3, 64, 32, 12)), false},
      {object("121", numbers(12, 4, 3, 64, 32, 12)), false},
      {object("12", numbers(1, 1, 1, 8192, 1, 1)), true},
      {object("12", numbers(1, 1, 1, 8193, 1, 1)), false},
      {object("1e39", numbers(12, 4, 3, 64, 32, 12)), false},
      {object("12", numbers(0, 4, 3, 64, 32, 12)), false},
      {object("12", numbers(1201, 4, 3, 64, 32, 12), R"(["a.png"])"), false},
      {object("12", numbers(12, 0, 3, 64, 32, 12)), false},
      {object("12", numbers(12, 4, 3, 64, 32, 0)), false},
      {object("12", numbers(12, 4, 3, 64, 32, 13)), false},
      {object("12", numbers(12, 4, 3, 2049, 32, 12)), false},
      {object("12", numbers(12, 4, 3, 64, 2731, 12)), false},
      {object("12", numbers(12, 65536, 1, 65536, 32, 12)), false},
      {object("12", numbers(13, 4, 3, 64, 32, 12)), false},
      {object("12", numbers(13, 4, 3, 64, 32, 12), R"(["a.png", "b.png"])"), true},
      {object("12", numbers(12, 4, 3, 64, 32, 12), "[]"), false},
      {object("12", numbers(12, 4, 3, 64, 32, 12), R"(["missing.png"])"), false},
      {object("12", numbers(12, 4, 3, 64, 32, 12), R"(["../outside.png"])"), false},
      {object("12", numbers(12, 4, 3, 64, 32, 12), R"(["sub/../a.png"])"), false},
      {object("12", numbers(12, 4, 3, 64, 32, 12), fmt::format(R"(["{}"])", (dir / "a.png").string())), false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the loader opens the file. Truncating drops the rest of a longer text from the case
    // before.
    std::ofstream(dir / "queen-idle.json", std::ios::trunc) << c.text;
    const auto sheet = load_sprite_sheet(dir, "queen-idle.json");
    EXPECT_EQ(sheet.has_value(), c.loads) << c.text;
    if (sheet) {
      // Each case that loads lists a.png first, so one comparison serves them all. It also shows
      // that pages come back joined to the folder, not as written in the manifest.
      EXPECT_EQ(sheet->pages.front(), dir / "a.png");
    }
  }
  EXPECT_FALSE(load_sprite_sheet(dir, "logo-idle.json")) << "a missing file";
  {
    // A description over the cap is not read, and said with its name.
    std::ofstream(dir / "queen-idle.json", std::ios::trunc) << object("12");
    // The file grows to 1048577 bytes, one over the cap. It was written as a valid description
    // before, so its size is the reason for the refusal.
    fs::resize_file(dir / "queen-idle.json", (1u << 20) + 1);
    LogCapture log;
    EXPECT_FALSE(load_sprite_sheet(dir, "queen-idle.json"));
    EXPECT_TRUE(log.contains("sprite sheet " + (dir / "queen-idle.json").string() +
                             ": larger than 1 MiB, the cap for a sprite sheet description"))
        << log.text();
  }
  // With an error code passed in, a failed removal does not throw and so cannot turn a passed test
  // into a failure. The file beside the folder needs its own removal.
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::remove(dir.parent_path() / "outside.png", ec);
}

}  // namespace
}  // namespace skarvendel_host::app::frontend
