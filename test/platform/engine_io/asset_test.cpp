// Asset stores, handles, events, the asset server's sources, load states and dependencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/asset/asset.hpp"
#include "engine/asset/image.hpp"

namespace {

using namespace engine;
namespace fs = std::filesystem;

// The asset type these tests store. TextLoader fills `parts` for "bundle" and "multi" files and
// leaves it empty for "txt".
struct Text {
  std::string value;
  std::vector<Handle<Text>> parts;
};

// Settings for one load. They take effect through load_with_settings, whose callback edits them
// before the loader sees them.
struct TextSettings {
  bool upper = false;
};

// "txt": the file's text. "bundle": one path per line, each loaded as a dependency. "multi": lines
// "label:text", each a labeled sub-asset, and other lines paths loaded as dependencies of the file.
struct TextLoader {
  using Asset = Text;
  using Settings = TextSettings;
  // One loader serves three extensions, so load() branches on the extension of the path being
  // loaded.
  std::vector<std::string> extensions() const { return {"txt", "bundle", "multi"}; }
  std::expected<Text, std::string> load(std::span<const std::uint8_t> bytes, const Settings& s,
                                        LoadContext& ctx) const {
    Text t{std::string(bytes.begin(), bytes.end()), {}};
    // The byte 0xFF cannot occur in UTF-8, which gives the tests a simple way to make a file
    // unreadable. The string returned here turns up in the load error's reason.
    if (t.value.find('\xff') != std::string::npos) return std::unexpected(std::string("not text"));
    // Runs before the text is split into lines, so for a bundle or multi file it would also change
    // the paths and labels.
    if (s.upper) std::transform(t.value.begin(), t.value.end(), t.value.begin(), ::toupper);
    // The parts keep the order of the lines, and blank lines are skipped. A path that fails to
    // load does not fail this file: load() still returns its text, and the failure shows in the
    // recursive dependency state.
    if (ctx.path().extension() == "bundle") {
      std::istringstream lines(t.value);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) t.parts.push_back(ctx.load<Text>(line));
    }
    if (ctx.path().extension() == "multi") {
      std::istringstream lines(t.value);
      for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon != std::string::npos)
          t.parts.push_back(ctx.add_labeled_asset(line.substr(0, colon), Text{line.substr(colon + 1), {}}));
        else if (!line.empty())
          t.parts.push_back(ctx.load<Text>(line));
      }
    }
    return t;
  }
};

// Gives each test its own App and temporary folder. A test calls build() first, since server() and
// texts() fetch resources that the setup there provides, then writes files, loads them and runs
// frames through settle() or frames().
class AssetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("engine_io_assets_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of the same name, and its files
    // would make "missing" paths exist.
    fs::remove_all(root);
    fs::create_directories(root / "assets");
    fs::create_directories(root / "v2a");
  }
  void TearDown() override { fs::remove_all(root); }
  void build() {
    register_asset_source(app, "v2a", (root / "v2a").string());
    AssetPlugin p;
    p.file_path = (root / "assets").string();
    app.add_plugins(std::move(p), ImagePlugin{});
    init_asset<Text>(app);
    register_asset_loader(app, TextLoader{});
    // Copies every event out of the frame's messages, so that count() can look at them after later
    // frames. The system holds `this`, so the app must not be updated once the fixture is gone.
    app.add_systems(Update, [this](ecs::MessageReader<AssetEvent<Text>> r) {
      for (auto* e : r.read_ptrs()) events.push_back(*e);
    });
  }
  // Events written at the end of a frame reach Update in the next one.
  void frames(int n = 2) {
    // With the default of two, a change made before the call has its events written at the end of
    // the first frame and collected in the second.
    for (int i = 0; i < n; ++i) app.update();
  }
  // The temporary stream closes at the end of the statement, so the file is complete before a load
  // can read it. Binary mode keeps the bytes as given.
  void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  AssetServer& server() { return app.world().resource<AssetServer>(); }
  Assets<Text>& texts() { return app.world().resource<Assets<Text>>(); }
  // Runs frames until the asset leaves the Loading state (or a few seconds pass).
  LoadState settle(UntypedAssetId id) {
    // At 1 ms of sleep a round this waits for at least two seconds before it gives up.
    for (int i = 0; i < 2000; ++i) {
      app.update();
      // Waiting looks at the asset and all it depends on, but the result is the state of the asset
      // alone. For a bundle that lists a missing file, the wait ends when the dependency fails and
      // the bundle itself is still reported as loaded.
      auto s = server().recursive_dependency_load_state(id);
      if (!s.is_loading()) {
        app.update();  // events are written at the end of the frame
        return server().load_state(id);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Still loading after all rounds: the caller gets the state as it is, and its is_loaded() or
    // is_failed() check reports the timeout.
    return server().load_state(id);
  }
  // `good` and all it depends on load; `broken` itself loads but one of its dependencies, missing.txt, fails.
  void expect_complete_and_failed(AssetId<Text> good, AssetId<Text> broken) {
    EXPECT_TRUE(settle(good).is_loaded());
    EXPECT_TRUE(settle(broken).is_loaded()) << "the asset itself loads";
    // Ends at once if settle() already saw the final state, otherwise gives the dependencies up to
    // 50 more frames.
    for (int i = 0; i < 50 && server().recursive_dependency_load_state(broken).is_loading(); ++i) {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more frame collects events written at the end of the last one. Without it the count of 0
    // below could pass just because an event had not arrived yet.
    app.update();
    EXPECT_TRUE(server().is_loaded_with_dependencies(good));
    EXPECT_EQ(count(AssetEvent<Text>::Kind::LoadedWithDependencies, good), 1);
    auto rec = server().recursive_dependency_load_state(broken);
    ASSERT_TRUE(rec.is_failed()) << "a dependency failed";
    // The error carried up to the dependent asset names the dependency that failed, not the asset
    // that was asked about.
    EXPECT_NE(rec.error->path.find("missing.txt"), std::string::npos);
    EXPECT_EQ(count(AssetEvent<Text>::Kind::LoadedWithDependencies, broken), 0);
  }
  // Counts from the start of the test, because `events` is not cleared between steps. Expected
  // numbers are totals, not what the last frames added.
  int count(typename AssetEvent<Text>::Kind k, AssetId<Text> id) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](auto& e) { return e.is(k, id); }));
  }

  using Kind = AssetEvent<Text>::Kind;
  // Holds the folders "assets" (the default source) and "v2a". Files written directly under it lie
  // outside both sources.
  fs::path root;
  App app;
  std::vector<AssetEvent<Text>> events;
};

TEST_F(AssetFixture, StoreEventsAndUnusedOnLastStrongHandle) {
  build();
  auto h = texts().add(Text{"a", {}});
  EXPECT_TRUE(h.is_strong());
  // Asking for mutable access is what records the Modified event; the store is not told about the
  // assignment itself.
  texts().get_mut(h)->value = "b";
  frames();
  EXPECT_EQ(count(Kind::Added, h.id()), 1);
  EXPECT_EQ(count(Kind::Modified, h.id()), 1);

  auto copy = h;
  const auto id = h.id();
  // A weak handle finds the asset but does not keep it alive, so it can show below when the asset
  // is really gone.
  const auto weak = h.weak();
  h = Handle<Text>();
  frames();
  EXPECT_EQ(count(Kind::Unused, id), 0) << "a copy still holds it";
  EXPECT_NE(texts().get(weak), nullptr);

  copy = Handle<Text>();
  frames();
  EXPECT_EQ(count(Kind::Unused, id), 1);
  EXPECT_EQ(count(Kind::Removed, id), 1);
  EXPECT_EQ(texts().get(weak), nullptr);

  // The freed index comes back with a new generation; the stale id stays empty.
  auto next = texts().add(Text{"c", {}});
  EXPECT_NE(next.id(), id);
  EXPECT_EQ(texts().get(id), nullptr);
  // An id whose asset was dropped cannot be filled again, even though its index is in use by
  // `next`.
  EXPECT_FALSE(texts().insert(id, Text{"stale", {}}));
  frames();
  EXPECT_EQ(count(Kind::Unused, id), 1) << "Unused is reported once";
}

TEST_F(AssetFixture, UuidAssetsAndRemove) {
  build();
  // An id made from a fixed Uuid needs no add() first: insert() creates the entry, and a second
  // insert() replaces the value and counts as Modified.
  const auto id = AssetId<Text>::from_uuid(Uuid{1, 2});
  EXPECT_TRUE(texts().insert(id, Text{"x", {}}));
  EXPECT_TRUE(texts().insert(id, Text{"y", {}}));
  EXPECT_EQ(texts().get(id)->value, "y");
  EXPECT_EQ(texts().remove(id)->value, "y");
  // The second remove finds nothing and writes no event, so Removed stays at 1 below. Added and
  // Modified still arrive although the asset was gone before the first frame.
  EXPECT_FALSE(texts().remove(id).has_value());
  frames();
  EXPECT_EQ(count(Kind::Added, id), 1);
  EXPECT_EQ(count(Kind::Modified, id), 1);
  EXPECT_EQ(count(Kind::Removed, id), 1);
}

TEST_F(AssetFixture, LoadsFromDefaultSourceOnceAndWithSettings) {
  build();
  write(root / "assets" / "hello.txt", "hello");
  write(root / "assets" / "loud.txt", "quiet");
  auto h = server().load<Text>("hello.txt");
  // Asked for while the first load is still under way, the same path gives the same asset, which
  // is why Added is counted once below.
  auto again = server().load<Text>("hello.txt");
  EXPECT_EQ(h.id(), again.id());
  EXPECT_TRUE(settle(h.id()).is_loaded());
  EXPECT_EQ(texts().get(h)->value, "hello");
  EXPECT_EQ(server().get_path(h.id()), std::optional<AssetPath>("hello.txt"));
  EXPECT_EQ(count(Kind::Added, h.id()), 1);
  EXPECT_EQ(count(Kind::LoadedWithDependencies, h.id()), 1);

  auto loud = server().load_with_settings<Text, TextSettings>("loud.txt", [](TextSettings& s) { s.upper = true; });
  ASSERT_TRUE(settle(loud.id()).is_loaded());
  EXPECT_EQ(texts().get(loud)->value, "QUIET");
}

TEST_F(AssetFixture, FailuresCarryTheirReason) {
  build();
  write(root / "assets" / "bad.txt", "\xff\xfe");
  write(root / "assets" / "bad.png", "not a png at all");
  // This file really exists, so the cases that point at it must fail on their path and not because
  // nothing was found.
  write(root / "outside.txt", "secret");
  struct Case {
    // A std::string and not a char pointer, because one path has a NUL inside: 2 dots, the NUL and
    // 12 more characters make the 15 passed as its length.
    std::string path;
    // Part of the expected message, looked up with find(), so the full wording may differ.
    std::string reason;
  } cases[] = {
      {"missing.txt", "file not found"},
      {"bad.txt", "not text"},
      {"nothing.xyz", "no "},
      {"nope://a.txt", "unknown asset source \"nope\""},
      {"../outside.txt", "unsafe asset path"},
      {"v2a://../outside.txt", "unsafe asset path"},
      {std::string("..\0/outside.txt", 15), "unsafe asset path"},  // the NUL would make it ".."
      {"missing.multi#a", "file not found"},
  };
  for (auto& c : cases) {
    auto h = server().load<Text>(c.path);
    auto s = settle(h.id());
    ASSERT_TRUE(s.is_failed()) << c.path;
    ASSERT_NE(s.error, nullptr);
    EXPECT_NE(s.error->reason.find(c.reason), std::string::npos) << c.path << ": " << s.error->reason;
    // For "missing.multi#a" the error names "missing.multi", as the file is what could not be
    // read.
    EXPECT_EQ(s.error->path, AssetPath(c.path).without_label().to_string()) << "a file's failure names the file";
    EXPECT_EQ(texts().get(h), nullptr);
  }
  auto png = server().load<Image>("bad.png");
  auto s = settle(png.id());
  ASSERT_TRUE(s.is_failed());
  EXPECT_NE(s.error->reason.find("invalid PNG"), std::string::npos) << s.error->reason;

  auto wrong = server().load_with_settings<Text, ImageLoaderSettings>("hello2.txt", [](ImageLoaderSettings&) {});
  EXPECT_TRUE(settle(wrong.id()).is_failed());
}

TEST_F(AssetFixture, FolderSourcesDoNotFollowLinksOutOfTheirFolder) {
  build();
  std::filesystem::create_directories(root / "outside");
  write(root / "outside" / "secret.txt", "secret");
  write(root / "assets" / "inside.txt", "inside");
  std::filesystem::create_directory_symlink(root / "outside", root / "assets" / "away");
  std::filesystem::create_symlink(root / "outside" / "secret.txt", root / "assets" / "secret.txt");
  // A folder with a loadable extension: the name matches the loader, but there is no file to read.
  std::filesystem::create_directories(root / "assets" / "folder.txt");
  for (const char* path : {"away/secret.txt", "secret.txt", "v2a://../assets/away/secret.txt", "folder.txt"}) {
    auto h = server().load<Text>(path);
    auto s = settle(h.id());
    ASSERT_TRUE(s.is_failed()) << path;
    EXPECT_EQ(texts().get(h), nullptr) << path;
  }
  // A regular file in the same folder still loads, so the failures above come from the paths and
  // not from the source as a whole.
  auto inside = server().load<Text>("inside.txt");
  ASSERT_TRUE(settle(inside.id()).is_loaded());
  EXPECT_EQ(texts().get(inside)->value, "inside");
}

TEST_F(AssetFixture, NamedAndAbsoluteSources) {
  build();
  write(root / "v2a" / "art.txt", "from v2a");
  write(root / "abs.txt", "from abs");
  auto v = server().load<Text>("v2a://art.txt");
  const std::string abs = (root / "abs.txt").string();
  auto a = server().load<Text>("abs://" + abs.substr(1));
  ASSERT_TRUE(settle(v.id()).is_loaded());
  ASSERT_TRUE(settle(a.id()).is_loaded());
  EXPECT_EQ(texts().get(v)->value, "from v2a");
  EXPECT_EQ(texts().get(a)->value, "from abs");
}

TEST_F(AssetFixture, EmbeddedEntryReplacedUntilFirstUse) {
  build();
  auto& embedded = app.world().resource<EmbeddedAssets>();
  EXPECT_TRUE(embedded.insert_text("embedded://mod/shader.txt", "original"));
  EXPECT_TRUE(embedded.insert_text("mod/shader.txt", "replacement"));
  auto h = server().load<Text>("embedded://mod/shader.txt");
  ASSERT_TRUE(settle(h.id()).is_loaded());
  EXPECT_EQ(texts().get(h)->value, "replacement");
  // The load above has used the entry, so it is now fixed. The read below confirms that the
  // refused text left no trace.
  EXPECT_FALSE(embedded.insert_text("mod/shader.txt", "too late"));
  EXPECT_EQ(embedded.read("mod/shader.txt"),
            std::optional(std::vector<std::uint8_t>{'r', 'e', 'p', 'l', 'a', 'c', 'e', 'm', 'e', 'n', 't'}));
  auto missing = server().load<Text>("embedded://mod/none.txt");
  EXPECT_TRUE(settle(missing.id()).is_failed());
}

TEST_F(AssetFixture, DependenciesDecideLoadedWithDependencies) {
  build();
  write(root / "assets" / "a.txt", "A");
  write(root / "assets" / "b.txt", "B");
  write(root / "assets" / "good.bundle", "a.txt\nb.txt\n");
  // Shares a.txt with the good bundle, so one failing neighbour must not spoil a dependency that
  // others use.
  write(root / "assets" / "broken.bundle", "a.txt\nmissing.txt\n");
  auto good = server().load<Text>("good.bundle");
  auto broken = server().load<Text>("broken.bundle");
  expect_complete_and_failed(good.id(), broken.id());
  const auto& parts = texts().get(good)->parts;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(texts().get(parts[1])->value, "B");
}

TEST_F(AssetFixture, DroppedWhileLoadingIsDiscarded) {
  build();
  write(root / "assets" / "x.txt", "x");
  AssetId<Text> id;
  {
    // The one strong handle goes away before any frame has run, while the load is still pending.
    auto h = server().load<Text>("x.txt");
    id = h.id();
  }
  // A fixed number of frames, as there is no final state to wait for. The pauses give the file
  // time to be read, so that a late result would show up as a stored asset.
  for (int i = 0; i < 20; ++i) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(count(Kind::Unused, id), 1);
  EXPECT_EQ(texts().get(id), nullptr);
  EXPECT_EQ(server().load_state(id).kind, LoadState::Kind::NotLoaded);
  auto again = server().load<Text>("x.txt");
  EXPECT_NE(again.id(), id) << "a new load after the drop";
  EXPECT_TRUE(settle(again.id()).is_loaded());
}

TEST_F(AssetFixture, LabeledSubAssetsComeWithTheirFile) {
  build();
  write(root / "assets" / "m.multi", "a:first\nb:second\n");
  auto b = server().load<Text>("m.multi#b");
  // Asked for before the file is read, so an unknown label can be reported only once the file has
  // loaded.
  auto none = server().load<Text>("m.multi#zzz");
  ASSERT_TRUE(settle(b.id()).is_loaded());
  EXPECT_EQ(texts().get(b)->value, "second");
  auto s = settle(none.id());
  ASSERT_TRUE(s.is_failed());
  EXPECT_NE(s.error->reason.find("no labeled asset \"zzz\""), std::string::npos) << s.error->reason;

  // No frame runs between this load and the check. The file was already stored when its sub-asset
  // was loaded, so its state is known at once.
  auto file = server().load<Text>("m.multi");
  ASSERT_TRUE(server().is_loaded_with_dependencies(file.id()));
  ASSERT_EQ(texts().get(file)->parts.size(), 2u);
  EXPECT_EQ(texts().get(file)->parts[1].id(), b.id()) << "the sub-asset asked for is the one the file gave";
  auto a = server().load<Text>("m.multi#a");
  EXPECT_TRUE(server().is_loaded(a.id()));
  EXPECT_EQ(texts().get(a)->value, "first");
  auto late = server().load<Text>("m.multi#late");
  EXPECT_TRUE(server().load_state(late.id()).is_failed()) << "the file is stored and had no such label";
}

TEST_F(AssetFixture, LabeledSubAssetsWaitForWhatTheirFileLoads) {
  build();
  write(root / "assets" / "dep.txt", "D");
  // The sub-asset "a" lists no dependency itself; dep.txt belongs to the file. The sub-asset still
  // has to wait for it.
  write(root / "assets" / "good.multi", "a:first\ndep.txt\n");
  write(root / "assets" / "broken.multi", "a:first\nmissing.txt\n");
  auto good = server().load<Text>("good.multi#a");
  auto broken = server().load<Text>("broken.multi#a");
  expect_complete_and_failed(good.id(), broken.id());
  // Checked without another frame, so dep.txt must already have been complete when "a" was.
  auto dep = server().load<Text>("dep.txt");
  EXPECT_TRUE(server().is_loaded_with_dependencies(dep.id())) << "complete only after the file's dependency";
}

TEST(AssetPathText, PartsAndRoundTrip) {
  struct Case {
    const char* text;
    std::optional<std::string> source;
    std::string path;
    std::optional<std::string> label;
    // The part after the last dot in lower case: "x.PNG" gives "png", "file.tar.gz" gives "gz",
    // and a name without a dot gives an empty string.
    std::string ext;
  } cases[] = {
      {"v2a://models/a.glb#Scene0", "v2a", "models/a.glb", "Scene0", "glb"},
      {"abs://C:/x.PNG", "abs", "C:/x.PNG", std::nullopt, "png"},
      {"plain/file.tar.gz", std::nullopt, "plain/file.tar.gz", std::nullopt, "gz"},
      {"embedded://skarvendel_host/app/v2a_terrain", "embedded", "skarvendel_host/app/v2a_terrain", std::nullopt, ""},
  };
  for (auto& c : cases) {
    AssetPath p(c.text);
    EXPECT_EQ(p.source(), c.source) << c.text;
    EXPECT_EQ(p.path(), c.path) << c.text;
    EXPECT_EQ(p.label(), c.label) << c.text;
    EXPECT_EQ(p.extension(), c.ext) << c.text;
    // The text comes back unchanged, including the capitals that extension() lowers.
    EXPECT_EQ(p.to_string(), c.text);
  }
  EXPECT_EQ(AssetPath("plain/file.tar.gz").full_extension(), "tar.gz");
}

}  // namespace
