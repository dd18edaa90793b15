// The converted-model source built from the resolved model mapping, its loading from a file and the host
// plugin's registration of that source.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/assets/v2a_models/model_source.hpp"
#include "app/frame/log.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"

namespace skarvendel_host::app::v2a_models {
namespace {

namespace fs = std::filesystem;

// Follows a resolved mapping from text to a registered model source. The first test parses the
// fixture text in memory and queries the built source by type and by unique number. The others use
// a directory of their own and a captured log, so that load errors and log lines can be compared
// as whole strings. The plugin test takes one directory through three states in order, no mapping,
// a valid one and a malformed one, with a new App for each.
TEST(ConvertedModelSource, KeepsEntriesWithAModelFileAndTheLaterOfTwo) {
  auto file = read_resolved_file(fixtures::v2a_manifest::to_text(fixtures::v2a_manifest::resolved_mapping()));
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_EQ(file->entries.size(), 4u);
  const ConvertedModelSource source = build_converted_model_source(*file, true);
  // Four parsed entries shrink to two: one is dropped for want of a model file, and the two for
  // (1, 7) collapse into one.
  EXPECT_EQ(source.entry_count(), 2u) << "the barrel names no model file, and type (1, 7) comes twice";
  const ResolvedEntry* zombie = source.find_type(1, 7);
  ASSERT_NE(zombie, nullptr);
  EXPECT_EQ(zombie->own.glb, "models/zombie_v2.glb") << "the later entry wins";
  EXPECT_EQ(source.find_type(2, 4), nullptr);
  const ResolvedEntry* king = source.find_unique(3);
  ASSERT_NE(king, nullptr) << "its second option has a model file";
  EXPECT_EQ(king->options.at(1).glb, "models/king_armoured.glb");
  EXPECT_EQ(source.find_type(1, 50), nullptr) << "a unique entry is found by its number only";
}

class ResolvedMappingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side, and the tests of
    // one process, out of each other's directories.
    dir_ = fs::temp_directory_path() / ("resolved_mapping_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    log_ = std::make_shared<std::ostringstream>();
    // spdlog::get returns null until a logger of this name is registered, so the first test
    // creates it and later ones in the process reuse it.
    auto logger = spdlog::get("skarvendel_host::app");
    if (!logger) logger = module_logger("skarvendel_host::app");
    logger->sinks().clear();
    logger->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(*log_));
    // Only level and message are printed, without a time, so the log can be compared exactly. The
    // pattern is set after the sink is added because spdlog hands it to the sinks present at that
    // moment.
    logger->set_pattern("%l %v");
    logger->set_level(spdlog::level::info);
  }
  void TearDown() override {
    // The sink holds a reference to the stream in log_, while the logger outlives the test. It
    // must let go of the sink before the stream is destroyed.
    spdlog::get("skarvendel_host::app")->sinks().clear();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::shared_ptr<std::ostringstream> log_;
};

TEST_F(ResolvedMappingFile, LoadErrorsNameThePathOrTheReadersPosition) {
  auto missing = load_resolved_mapping(dir_ / "none.json", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir_ / "none.json").string() + ": No such file or directory");
  const fs::path bad = dir_ / "bad.json";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // loaded. The object ends at column 24, a space follows, and the stray comma is column 26.
  std::ofstream(bad) << R"({"entries":[{"kind":1}]} ,)";
  auto broken = load_resolved_mapping(bad, true);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "trailing characters at line 1 column 26");
}

TEST_F(ResolvedMappingFile, HostPluginRegistersTheSourceOrLogsWhyNot) {
  HostOptions options;
  options.v2a_dir = dir_.string();
  options.v2a_models = "off";
  {
    engine::App app;
    add_converted_model_source(app, options);
    EXPECT_FALSE(app.world().contains_resource<ModelSources>()) << "a missing mapping is skipped silently";
    EXPECT_EQ(log_->str(), "");
  }
  fixtures::v2a_manifest::write(dir_ / "mapping.resolved.json", fixtures::v2a_manifest::resolved_mapping());
  {
    engine::App app;
    add_converted_model_source(app, options);
    // The cast gives null both when no source is found under "v2a" and when it has another type,
    // so one check covers the two.
    const auto* source = dynamic_cast<const ConvertedModelSource*>(app.world().resource<ModelSources>().find("v2a"));
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->enabled);
    // "off" still registers the source, only disabled. The whole log can be compared because the
    // block before wrote nothing.
    EXPECT_EQ(log_->str(), "info V2A models: 2 entries from " + (dir_ / "mapping.resolved.json").string() + " (off)\n");
  }
  log_->str("");
  // Column 27 is the brace closing the entry: a missing field is known only once its object ends.
  std::ofstream(dir_ / "mapping.resolved.json", std::ios::trunc) << R"({"entries":[{"glb":"a.glb"}]})";
  {
    engine::App app;
    add_converted_model_source(app, options);
    EXPECT_FALSE(app.world().contains_resource<ModelSources>());
    EXPECT_EQ(log_->str(), "warning V2A mapping ignored: missing field `kind` at line 1 column 27\n");
  }
}

}  // namespace
}  // namespace skarvendel_host::app::v2a_models
