/*
 * Holds the real source tree against the layering rules, then proves on made-up trees that the
 * checks can fail. The CoreLayering tests read the build's area list, run a check on the tree and
 * expect no findings, with the findings joined into the failure message. One of them adds
 * forbidden includes to a scratch copy, so the real tree is never written to. The LayeringCheck
 * tests write small fixture trees and compare the findings with exact text, so the paths, line
 * numbers and wording in the reports are fixed here.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layering_check.hpp"
#include "layering_test_support.hpp"

namespace layering {
namespace {

namespace fs = std::filesystem;

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string and no error, so callers have to treat empty text as a failure themselves.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Area> core_areas() {
  // The message after EXPECT_TRUE is evaluated only when the check fails, so error() is not called
  // on a successful parse. ASSERT_TRUE cannot stand here because it returns without a value; a
  // failed parse therefore yields an empty list, which the tests on the real tree stop at with
  // their own ASSERT_FALSE.
  auto areas = parse_areas(read_text(SK_CORE_AREAS_FILE));
  EXPECT_TRUE(areas.has_value()) << areas.error();
  return areas.value_or(std::vector<Area>{});
}

TEST(CoreLayering, EveryIncludeFollowsALinkAndTheLinksFormNoCycle) {
  const std::vector<Area> areas = core_areas();
  ASSERT_FALSE(areas.empty());
  const std::vector<Finding> findings = check_layering(SK_SOURCE_ROOT, areas);
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(CoreLayering, EveryAreaIsAFirstLevelFolderAndNoIncludeRunsOnAFolderCircle) {
  const std::vector<Area> areas = core_areas();
  ASSERT_FALSE(areas.empty());
  // This count takes no area list, so it holds the folder tree to zero circle includes whatever
  // the build's links say; check_folders then adds the rule on where areas live.
  EXPECT_EQ(count_includes_on_folder_circles(SK_SOURCE_ROOT), 0u);
  const std::vector<Finding> findings = check_folders(SK_SOURCE_ROOT, areas);
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(CoreLayering, NoTwoAreasOfferFunctionsOfOneName) {
  const std::vector<Area> areas = core_areas();
  ASSERT_FALSE(areas.empty());
  const std::vector<Finding> findings = check_shared_names(SK_SOURCE_ROOT, areas);
  EXPECT_TRUE(findings.empty()) << joined(findings);
}

TEST(CoreLayering, AnUpwardIncludeAddedToACopyOfTheTreeFails) {
  ScratchFolder scratch("skarvendel-layering");
  const fs::path copy = scratch.path() / "Source";
  // The area folders are relative to the source root, so the list read from the build fits the
  // copy unchanged.
  fs::copy(SK_SOURCE_ROOT, copy, fs::copy_options::recursive);
  const std::vector<Area> areas = core_areas();

  struct Case {
    const char* file;
    const char* include;
  };
  // Each pair must name a file that exists in the tree and a header whose area that file's area
  // does not link. When a folder is renamed or a link is added, the pair has to follow.
  const Case cases[] = {
      {"utils/log.cpp", "engine/fatal_error.hpp"},
      {"utils/display.cpp", "panels/panel_layout.hpp"},
      {"engine/back_buffer.cpp", "host_interface/host_interface.hpp"},
      {"engine/fatal_error.cpp", "VhorakUI/error_dialog.hpp"},
      {"lang/language.cpp", "options/options.hpp"},
      {"options/catalogue.cpp", "discovery/archive_discovery.hpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
    const fs::path file = copy / c.file;
    const std::string original = read_text(file);
    ASSERT_FALSE(original.empty());
    const int line = static_cast<int>(std::count(original.begin(), original.end(), '\n')) + 1;
    write_text(file, original + "#include \"" + c.include + "\"\n");

    const std::vector<Finding> findings = check_layering(copy, areas);
    const std::string where = std::string(c.file) + ":" + std::to_string(line) + " \"" + c.include + "\"";
    EXPECT_FALSE(findings.empty());
    EXPECT_NE(joined(findings).find(where), std::string::npos) << joined(findings);
    // Restoring the text keeps the cases independent; the check after the loop relies on it too,
    // since it expects the copy to have no findings at all.
    write_text(file, original);
  }
  EXPECT_TRUE(check_layering(copy, areas).empty()) << "the copy without the added includes is clean";
}

TEST(LayeringCheck, FindsUnlinkedIncludesStrayFilesAndLinkCycles) {
  ScratchFolder scratch("skarvendel-layering-fixture");
  const fs::path root = scratch.path();
  write_text(root / "low/low.hpp", "#pragma once\n#include <vector>\n#include \"SDL.h\"\n");
  write_text(root / "low/low.cpp", "#include \"low.hpp\"\n");
  write_text(root / "mid/mid.hpp", "#pragma once\n  #  include \"low/low.hpp\"\n");
  write_text(root / "mid/sub/sub.cpp", "#include \"mid/mid.hpp\"\n#include \"../mid.hpp\"\n");
  write_text(root / "top/top.cpp", "#include \"mid/mid.hpp\"\n#include \"low/low.hpp\"\n");
  write_text(root / "top/wrong.cpp", "#include \"mid/sub/sub.cpp\"\n");

  const auto areas = parse_areas(
      "core_low low\n"
      "core_mid mid core_low\n"
      "core_sub mid/sub core_mid\n"
      "core_top top core_mid\n");
  ASSERT_TRUE(areas.has_value());
  // Two findings are exact: the system include, SDL.h, the sibling "low.hpp" and "../mid.hpp"
  // raise none. Links do not carry over, so top may not include low/low.hpp although core_mid
  // links core_low. A file belongs to the area with the deepest matching folder, which makes
  // mid/sub/sub.cpp part of core_sub and not of core_mid.
  const std::vector<Finding> findings = check_layering(root, *areas);
  ASSERT_EQ(findings.size(), 2u) << joined(findings);
  EXPECT_EQ(findings[0].text, "top/top.cpp:2 \"low/low.hpp\": a header of core_low, which core_top does not link");
  EXPECT_EQ(findings[1].text,
            "top/wrong.cpp:1 \"mid/sub/sub.cpp\": a header of core_sub, which core_top does not link");

  // A link back from the bottom closes a cycle; the report names the includes behind each link.
  write_text(root / "low/back.cpp", "#include \"top/top.cpp\"\n");
  write_text(root / "stray.cpp", "\n");
  auto cyclic = parse_areas(
      "core_low low core_top\n"
      "core_mid mid core_low\n"
      "core_sub mid/sub core_mid\n"
      "core_top top core_mid core_low\n");
  ASSERT_TRUE(cyclic.has_value());
  const std::string report = joined(check_layering(root, *cyclic));
  EXPECT_NE(report.find("stray.cpp: belongs to no area"), std::string::npos) << report;
  // core_sub links into the cycle but no area links back to it, so it is not listed. With core_top
  // now linking core_low, top/top.cpp:2 is no longer an unlinked include and appears as the
  // evidence for that link. The text is searched for, not compared whole, because other findings
  // such as the stray file share the report.
  EXPECT_NE(report.find("link cycle among core_low core_mid core_top:\n"
                        "  core_low -> core_top\n"
                        "    low/back.cpp:1 \"top/top.cpp\"\n"
                        "  core_mid -> core_low\n"
                        "    mid/mid.hpp:2 \"low/low.hpp\"\n"
                        "  core_top -> core_mid\n"
                        "    top/top.cpp:1 \"mid/mid.hpp\"\n"
                        "  core_top -> core_low\n"
                        "    top/top.cpp:2 \"low/low.hpp\"\n"),
            std::string::npos)
      << report;
  EXPECT_FALSE(parse_areas("core_x\n").has_value()) << "an area without a folder";
}

TEST(LayeringCheck, FindsNestedAreasAndCirclesOfFolders) {
  ScratchFolder scratch("skarvendel-layering-folders");
  const fs::path root = scratch.path();
  // Each area is linked one way (top -> mid -> low), but low's folder holds a nested area that reaches up
  // to top, so the folders low -> top -> mid -> low make a circle that no link cycle shows.
  write_text(root / "low/low.hpp", "#pragma once\n");
  write_text(root / "low/view/view.cpp", "#include \"top/top.hpp\"\n#include \"low/low.hpp\"\n");
  write_text(root / "mid/mid.hpp", "#pragma once\n#include \"low/low.hpp\"\n");
  write_text(root / "top/top.hpp", "#pragma once\n#include \"mid/mid.hpp\"\n");
  write_text(root / "side/side.cpp", "#include \"low/low.hpp\"\n");
  const auto areas = parse_areas(
      "core_low low\n"
      "core_view low/view core_top core_low\n"
      "core_mid mid core_low\n"
      "core_top top core_mid\n"
      "core_side side core_low\n");
  ASSERT_TRUE(areas.has_value());
  EXPECT_TRUE(check_layering(root, *areas).empty()) << joined(check_layering(root, *areas));
  // Three of the five includes count. The second include of view.cpp stays inside the first-level
  // folder low, and side -> low leads to the circle without lying on it.
  EXPECT_EQ(count_includes_on_folder_circles(root), 3u);
  const std::string report = joined(check_folders(root, *areas));
  EXPECT_NE(report.find("core_view lives in low/view, inside the folder of another area"), std::string::npos) << report;
  EXPECT_NE(report.find("folder circle among low mid top (3 includes):\n"
                        "  low -> top: low/view/view.cpp:1 \"top/top.hpp\"\n"
                        "  mid -> low: mid/mid.hpp:2 \"low/low.hpp\"\n"
                        "  top -> mid: top/top.hpp:2 \"mid/mid.hpp\"\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("side/"), std::string::npos) << "a folder off the circle is not reported";

  // Giving the nested area a first-level folder of its own breaks the circle.
  fs::create_directories(root / "view");
  // rename does not create the target's parent folder, hence the call before it. Afterwards view
  // includes top and low, but nothing includes view, so no path returns to it.
  fs::rename(root / "low/view/view.cpp", root / "view/view.cpp");
  const auto moved = parse_areas(
      "core_low low\n"
      "core_view view core_top core_low\n"
      "core_mid mid core_low\n"
      "core_top top core_mid\n"
      "core_side side core_low\n");
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(check_folders(root, *moved).empty()) << joined(check_folders(root, *moved));
}

TEST(LayeringCheck, FindsOneFunctionNameOfferedByTwoAreasOfOneProgram) {
  ScratchFolder scratch("skarvendel-layering-names");
  const fs::path root = scratch.path();
  write_text(root / "low/low.hpp",
             "#pragma once\nnamespace game {\nstruct Thing;\n"
             "/// Removes entry n; the later ones move down. See Remove(thing, n).\n"
             "void Remove(Thing &thing, int entry, bool announce);\nint Count(const Thing &thing);\n}\n");
  write_text(root / "low/low.cpp",
             "#include \"low/low.hpp\"\nnamespace game {\n"
             "void Remove(Thing &thing, int entry, bool announce = false) { if (announce) { entry = 0; } }\n}\n");
  // mid keeps a file-local function of the offered name beside a method, an out-of-line member, another
  // namespace's function, a string and a comment of that name, none of which count.
  write_text(root / "mid/mid.cpp",
             "#include \"low/low.hpp\"\nnamespace game {\nnamespace {\n"
             "struct List { void Remove(int entry); int Count(int) const { return 0; } };\n"
             "const char *kText = \"void Remove(int);\"; // void Remove(Thing &);\n"
             "Thing Remove(Thing &thing, int entry)\n{\n  return thing;\n}\n}\n"
             "void List::Remove(int entry) {}\n}\nnamespace other {\nint Count(int n) { return n; }\n}\n");
  write_text(root / "top/top.cpp", "#include \"mid/mid.hpp\"\nnamespace game {\nint Count(int things);\n}\n");
  // An area that no area links together with low may use the name for its own.
  write_text(root / "tool/tool.cpp", "namespace game {\nstatic int Count(const Thing &thing) { return 1; }\n}\n");
  // core_top links only core_mid and reaches core_low through it, which is enough to put all three
  // in one program. core_tool neither links nor is linked, so its Count raises no finding.
  const auto areas = parse_areas(
      "core_low low\n"
      "core_mid mid core_low\n"
      "core_top top core_mid\n"
      "core_tool tool\n");
  ASSERT_TRUE(areas.has_value());
  // The whole report is compared, so a name picked up from the comments, the string, the methods
  // or namespace other would fail here. Differing return types or parameters do not excuse a
  // shared name: mid's Remove returns Thing where low's returns void.
  EXPECT_EQ(joined(check_shared_names(root, *areas)),
            "game::Count: one name in several areas of one program:\n"
            "  low/low.hpp:6 (core_low)\n"
            "  top/top.cpp:3 (core_top, within its area)\n"
            "game::Remove: one name in several areas of one program:\n"
            "  low/low.hpp:5 (core_low)\n"
            "  mid/mid.cpp:6 (core_mid, within its area)\n");

  // One name per behaviour: the file-local function under a name of its own, and top's declaration
  // that of low's function.
  write_text(root / "mid/mid.cpp",
             "namespace game {\nnamespace {\nThing TakeMovingLast(Thing &thing, int entry) { return thing; }\n}\n}\n");
  // top still declares game::Count, but now with low's parameter list, const Thing &, where the
  // earlier version took an int. Such a redeclaration of low's own function is accepted.
  write_text(root / "top/top.cpp", "namespace game {\nint Count(const Thing &thing);\n}\n");
  EXPECT_TRUE(check_shared_names(root, *areas).empty()) << joined(check_shared_names(root, *areas));
}

}  // namespace
}  // namespace layering
