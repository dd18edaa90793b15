// The art import's work folder: a fresh state, the takeover of an earlier attempt, and the per-phase
// decisions (reuse, run again over its files, clear and run) as recipes and outputs change.
#include <gtest/gtest.h>

#include <functional>

#include "jobs/import_work.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::jobs;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::write_text;
namespace fs = std::filesystem;

// A binary glTF header whose length is the file's.
std::string glb_bytes() {
  // The magic is followed by version 2 and length 20 as four little-endian bytes each, so 20
  // becomes 14 00 00 00. With eight spaces that makes 4 + 8 + 8 = 20 bytes, the length the header
  // states.
  std::string b = "glTF";
  for (std::uint32_t v : {2u, 20u}) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return b + std::string(8, ' ');
}

// The members are public because the case table's lambdas reach them through a reference to this
// class, where protected access from a test body would not compile.
class ImportWorkFolder : public ::testing::Test {
 public:
  // Overwrites what is there, so a test can call it again to undo its edits to the tool files.
  void SetUp() override {
    write_text(dir_ / "v2a/Data/.build.config", "build-name = 1.0.3\n");
    for (const char* file : {"mapping.toml", "env_mapping.toml", "v2a_import/convert.py", "v2a_import/env.py",
                             "v2a_import/ui.py", "v2a_import/vfx.py", "v2a_import/common.py"}) {
      write_text(dir_ / "tools" / file, std::string("# ") + file + "\n");
    }
  }
  fs::path glb() const { return dir_ / "cache/.import-work/content/glb"; }
  // The converter's part: the phase's files.
  void convert(std::string_view key) {
    if (key == "models") {
      write_text(glb() / "hero.glb", glb_bytes());
      write_text(glb() / "hero.json", R"({"clips": []})");
    } else if (key == "environment") {
      write_text(glb() / "env/town.glb", glb_bytes());
    } else if (key == "ui") {
      write_text(glb() / "ui/panel.png", "png");
    } else {
      write_text(glb() / "vfx/portal.png", "png");
    }
  }
  // A failure is recorded and then answered with Run, so the helper still has a step to return.
  PhaseStep begin(ImportWork& work, std::string_view key, bool ready = true) {
    auto step = begin_import_phase(work, key, dir_ / "tools", ready);
    EXPECT_TRUE(step) << step.error().text;
    return step ? *step : PhaseStep::Run;
  }
  // One attempt: every phase begun, run and finished, except `stop_at`, which is begun and left.
  void attempt(ImportWork& work, std::string_view stop_at = {}) {
    // A reused phase is neither converted nor finished again. With `stop_at`, that phase's files
    // are on disk but its finish is left out, as after an interruption, and later phases are not
    // begun.
    for (std::string_view key : {"models", "environment", "ui", "portal"}) {
      if (begin(work, key) == PhaseStep::Reuse) continue;
      convert(key);
      if (key == stop_at) return;
      ASSERT_TRUE(finish_import_phase(work, key));
    }
  }

  TempDir dir_{"work"};
};

TEST_F(ImportWorkFolder, AFirstAttemptStartsAfreshAndASecondResumes) {
  auto first = open_import_work(dir_ / "cache", dir_ / "v2a");
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_FALSE(first->resumed);
  EXPECT_TRUE(first->state.phases.empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "cache/.import-work/content"));
  EXPECT_TRUE(fs::exists(dir_ / "cache/.import-work/resume.json"));
  attempt(*first, "environment");

  auto second = open_import_work(dir_ / "cache", dir_ / "v2a");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->resumed);
  EXPECT_EQ(begin(*second, "models"), PhaseStep::Reuse);
  // Begun before, not finished: run again over its files.
  EXPECT_EQ(begin(*second, "environment"), PhaseStep::Run);
  EXPECT_TRUE(fs::exists(glb() / "env/town.glb"));
  ASSERT_TRUE(finish_import_phase(*second, "environment"));
  EXPECT_EQ(begin(*second, "environment"), PhaseStep::Reuse);

  // Another installation folder: the work folder goes.
  write_text(dir_ / "other/Data/.build.config", "build-name = 1.0.3\n");
  // The build name is the same as before, so the folder's path has to tell the two installations
  // apart.
  auto other = open_import_work(dir_ / "cache", dir_ / "other");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->resumed);
  EXPECT_FALSE(fs::exists(glb() / "hero.glb"));
}

TEST_F(ImportWorkFolder, RecipeAndOutputChangesDecideEachPhase) {
  struct Case {
    const char* name;
    std::function<void(ImportWorkFolder&)> change;
    bool ready;
    std::vector<PhaseStep> expected;  // models, environment, ui, portal
  };
  using enum PhaseStep;
  // The rows show which phases depend on a file: `convert.py` touches models, environment and
  // portal but leaves ui alone. Replacing `png` by `PNG` keeps the size at three bytes, so
  // comparing sizes alone would miss it.
  const std::vector<Case> cases = {
      {"nothing changed", [](ImportWorkFolder&) {}, true, {Reuse, Reuse, Reuse, Reuse}},
      {"the environment's mapping edited",
       [](ImportWorkFolder& t) { write_text(t.dir_ / "tools/env_mapping.toml", "# edited\n"); },
       true,
       {Reuse, Run, Reuse, Reuse}},
      {"the model converter edited",
       [](ImportWorkFolder& t) { write_text(t.dir_ / "tools/v2a_import/convert.py", "# edited\n"); },
       true,
       {Run, Run, Reuse, Run}},
      {"a file every phase uses edited",
       [](ImportWorkFolder& t) { write_text(t.dir_ / "tools/v2a_import/common.py", "# edited\n"); },
       true,
       {Run, Run, Run, Run}},
      {"a phase file rewritten with the same size",
       [](ImportWorkFolder& t) { write_text(t.glb() / "ui/panel.png", "PNG"); },
       true,
       {Reuse, Reuse, Run, Reuse}},
      {"outputs not ready", [](ImportWorkFolder&) {}, false, {Run, Run, Run, Run}},
  };
  for (const Case& c : cases) {
    // Each case needs a finished import made with unedited tools, so the cache goes and `SetUp`
    // restores the tool files first. The change then falls between that attempt and the second
    // open.
    fs::remove_all(dir_ / "cache");
    SetUp();
    auto work = open_import_work(dir_ / "cache", dir_ / "v2a");
    ASSERT_TRUE(work);
    attempt(*work);
    c.change(*this);
    auto again = open_import_work(dir_ / "cache", dir_ / "v2a");
    ASSERT_TRUE(again);
    std::vector<PhaseStep> steps;
    // The phases are only begun here, not converted, so files that a begin clears stay away for
    // the checks after the loop.
    for (std::string_view key : {"models", "environment", "ui", "portal"}) steps.push_back(begin(*again, key, c.ready));
    EXPECT_EQ(steps, c.expected) << c.name;
  }
  // A cleared phase lost its files; the others kept theirs.
  EXPECT_FALSE(fs::exists(glb() / "ui/panel.png"));
  // The cache is the last case's, where outputs were not ready and each phase had to run, so the
  // models' files are gone as well.
  EXPECT_FALSE(fs::exists(glb() / "hero.glb"));
}

TEST_F(ImportWorkFolder, AnInterruptedModelsPhaseLosesItsUnfinishedModels) {
  auto work = open_import_work(dir_ / "cache", dir_ / "v2a");
  ASSERT_TRUE(work);
  // The phase is begun and not finished, so the next begin has to judge each model by its files.
  EXPECT_EQ(begin(*work, "models"), PhaseStep::Run);
  write_text(glb() / "kept.glb", glb_bytes());
  write_text(glb() / "kept.json", R"({"clips": []})");
  write_text(glb() / "no_sidecar.glb", glb_bytes());
  write_text(glb() / "bad_variant.glb", glb_bytes());
  // The sidecar parses, but its variant names a file that does not exist, and that is enough to
  // drop the model.
  write_text(glb() / "bad_variant.json", R"({"clips": [], "variants": {"red": {"file": "missing.glb"}}})");
  // Only the four magic bytes, too short for a header. The GLB goes, while the sidecar beside it
  // remains.
  write_text(glb() / "short.glb", "glTF");
  write_text(glb() / "short.json", R"({"clips": []})");
  auto again = open_import_work(dir_ / "cache", dir_ / "v2a");
  ASSERT_TRUE(again);
  EXPECT_EQ(begin(*again, "models"), PhaseStep::Run);
  EXPECT_TRUE(fs::exists(glb() / "kept.glb"));
  EXPECT_FALSE(fs::exists(glb() / "no_sidecar.glb"));
  EXPECT_FALSE(fs::exists(glb() / "bad_variant.glb"));
  EXPECT_FALSE(fs::exists(glb() / "short.glb"));
  EXPECT_TRUE(fs::exists(glb() / "short.json"));

  EXPECT_EQ(begin_import_phase(*again, "sounds", dir_ / "tools", true).error().text, "Unknown import phase: sounds");
  // `portal` is a known phase but was not begun in this work folder, so there is nothing to
  // finish.
  EXPECT_EQ(finish_import_phase(*again, "portal").error().text, "Phase was not started");
  // The state on disk is compact and holds the begun phase.
  EXPECT_NE(read_text(dir_ / "cache/.import-work/resume.json").find("\"models\":{\"recipe\":"), std::string::npos);
}

TEST_F(ImportWorkFolder, ALinkInTheWorkFolderStopsTheOpen) {
  // This first open must succeed, so that the link added next is what stops the second one.
  ASSERT_TRUE(open_import_work(dir_ / "cache", dir_ / "v2a"));
  fs::create_directories(glb());
  fs::create_directory_symlink(dir_ / "tools", glb() / "linked");
  const auto opened = open_import_work(dir_ / "cache", dir_ / "v2a");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, (glb() / "linked").string() + " is a link");
  EXPECT_TRUE(fs::exists(dir_ / "tools/mapping.toml"));
}

}  // namespace
