// The crowd's model preparation on the skinned walker and its variants, loaded by the engine: the walk
// from Waiting through the background bake to Ready with its pose buffer and crowd mesh, one bake at a
// time, the failures (load, capture, device limits, the pose budget) each logged once, and the material
// sets of a ready model.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "app/look/character_material/character_material.hpp"
#include "app/crowd/crowd_gpu/registry.hpp"
#include "app/world/entities/game_entity.hpp"
#include "app/frame/scene_state.hpp"
#include "engine/render/world_query.hpp"
#include "engine/scene/scene.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "app/frame/log.hpp"
#include "scene_app.hpp"

namespace skarvendel_host::app::crowd_gpu {
namespace {

namespace fx = fixtures::gltf_scenes;
using engine::Assets;

// Collects the lines of the crowd's logger while it lives, and then takes its sink off and
// restores the level. The logger is shared by the whole process, so without this a later test
// would still write into a stream that is gone.
struct CrowdLog {
  std::ostringstream out;
  // The sink keeps a reference to `out`, which therefore has to be declared before it. In the same
  // way `before` reads `log` and must follow it.
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  std::shared_ptr<spdlog::logger> log = module_logger(kCrowdLog);
  spdlog::level::level_enum before = log->level();
  CrowdLog() {
    // Level and message only, without a time, so that tests can compare whole lines such as "info
    // GPU crowd ...".
    sink->set_pattern("%l %v");
    log->sinks().push_back(sink);
    log->set_level(spdlog::level::info);
  }
  ~CrowdLog() {
    std::erase(log->sinks(), sink);
    log->set_level(before);
  }
  // Reads the stream from its start at every call, so the result holds all lines since
  // construction, not just the new ones.
  std::vector<std::string> lines() {
    log->flush();
    std::vector<std::string> out_lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) out_lines.push_back(line);
    return out_lines;
  }
};

// Limits wide enough for every model here. Tests copy them and lower a single field, so that a
// refusal has one possible cause.
constexpr CrowdDeviceLimits kRoomyDevice{1ull << 32, 1ull << 31, 1000, 16, 8};

// An app with the glTF loader, the stores the preparation adds to, and the registry.
struct PrepareBench {
  SceneTestApp t;
  // The glTF handle of each requested model. It is taken out of the Waiting state, which the entry
  // leaves once its bake begins, so tests find the document here afterwards.
  std::map<std::string, engine::Handle<engine::Gltf>> documents;
  // The tests run prepare_models themselves, one run at a time; `scheduled` adds it to the app's updates.
  explicit PrepareBench(bool scheduled = false) {
    // `add_crowd_preparation` brings the registry and the rest with it, so the setup below is only
    // for the tests that call the system by hand.
    if (scheduled) {
      add_crowd_preparation(t.app);
      return;
    }
    engine::init_asset<engine::ShaderStorageBuffer>(t.app);
    engine::init_asset<CrowdMaterial>(t.app);
    t.world().insert_resource(CrowdRegistry{});
    t.world().insert_resource(CrowdPrepareState{});
  }
  CrowdRegistry& registry() { return t.world().resource_mut<CrowdRegistry>(); }
  // The entry is a variant that changes its alternative as the preparation runs, so a reference
  // into one alternative must be fetched again after a run. An unknown key throws.
  CrowdModelState& state(const std::string& key) { return registry().models.at(key); }
  template <class S>
  bool is(const std::string& key) {
    return std::holds_alternative<S>(state(key));
  }
  // Adds the file and asks the registry for it; frames until its load has settled.
  std::string request(const std::string& file, std::vector<std::uint8_t> glb) {
    // The order matters: the file has to exist before the registry asks the server for it, and the
    // document is read while the entry is still Waiting, since `std::get` throws for another
    // state. Without `scheduled` the settling frames do not run the preparation, and the entry is
    // still Waiting on return.
    t.add_file(file, std::move(glb));
    const std::string key = "embedded://" + file;
    registry().ensure(key, t.server());
    documents[key] = std::get<CrowdWaiting>(state(key)).document;
    t.settle(documents[key].untyped_id());
    return key;
  }
  // Runs the system until no entry is Capturing (the bake finishes on its own thread; the loop waits
  // for that state, with a cap far above any bake here).
  void run_until_settled() {
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The system runs at least once, so a Waiting model gets its chance to start. Only Capturing
    // counts as busy: the loop can return with another model still Waiting, which is why the tests
    // with two models have loops of their own.
    do {
      prepare_models(t.world());
      const bool busy = std::any_of(registry().models.begin(), registry().models.end(),
                                    [](auto& e) { return std::holds_alternative<CrowdCapturing>(e.second); });
      if (!busy) return;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < cap);
    ADD_FAILURE() << "a bake did not finish";
  }
};

// A base class as well, so that tests use the bench's helpers directly; each test gets a fresh app
// and registry.
class CrowdPrepare : public ::testing::Test, public PrepareBench {};

TEST_F(CrowdPrepare, TheWalkerIsBakedIntoOnePoseBufferWithACrowdMesh) {
  t.world().insert_resource(kRoomyDevice);
  const auto key = request("walker.glb", fx::walker_glb_with(6, fx::crowd_walker_curves()));
  CrowdLog log;
  // One run takes the loaded model from Waiting to Capturing and returns; the bake goes on in its
  // own thread, and a later run collects it.
  prepare_models(t.world());
  ASSERT_TRUE(is<CrowdCapturing>(key));
  run_until_settled();
  ASSERT_TRUE(is<CrowdReady>(key));
  const auto& ready = std::get<CrowdReady>(state(key));
  EXPECT_EQ(ready.slots_per_frame, 3u);
  EXPECT_EQ(ready.baked.clips.size(), 2u);
  EXPECT_TRUE(ready.baked.matrices.empty()) << "the matrices went into the buffer";
  // walk: 31 frames + 1, wave: 61 + 1, and the split frames of their step curves' six stretches; three
  // slots each.
  EXPECT_EQ(ready.pose_bytes, (32u + 62u + 12u) * 3u * 64u);
  const auto* buffer = t.world().resource<Assets<engine::ShaderStorageBuffer>>().get(ready.pose_buffer);
  ASSERT_TRUE(buffer);
  // 106 frames of 3 slots with 64 bytes for each matrix make 20352 bytes, and the buffer holds
  // just that.
  EXPECT_EQ(buffer->data.size(), ready.pose_bytes);
  // The whole log is compared, so an extra line fails as well as a missing one.
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "info GPU crowd {}: baked 2 clips, 3 slots/frame, {} bytes", key, ready.pose_bytes)});

  ASSERT_EQ(ready.pending.primitives.size(), 1u);
  ASSERT_EQ(ready.boxes.size(), 1u);
  const auto& meshes = t.world().resource<Assets<engine::Mesh>>();
  const engine::Mesh* crowd = meshes.get(ready.pending.primitives[0].mesh);
  ASSERT_TRUE(crowd);
  // The crowd mesh carries its joints under the crowd's own attributes and none under the
  // engine's, so it is not taken for an ordinary skinned mesh.
  EXPECT_TRUE(crowd->contains_attribute(kCrowdJointIndex));
  EXPECT_TRUE(crowd->contains_attribute(kCrowdJointWeight));
  EXPECT_FALSE(crowd->contains_attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX));
  EXPECT_FALSE(crowd->contains_attribute(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT));
  const auto& gltf = *t.get(documents.at(key));
  const auto source = t.get(gltf.meshes[0])->primitives[0].mesh;
  // The crowd mesh is a separate asset. The source keeps its attributes, because the model drawn
  // in the ordinary way still needs them.
  EXPECT_NE(source.id(), ready.pending.primitives[0].mesh.id());
  EXPECT_TRUE(meshes.get(source)->contains_attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX));
  // The indices are carried over byte for byte; where a skin's matrices begin is told by the
  // material's layout, not by changed indices.
  EXPECT_EQ(crowd->attribute(kCrowdJointIndex)->bytes,
            meshes.get(source)->attribute(engine::Mesh::ATTRIBUTE_JOINT_INDEX)->bytes);

  // Ready is final: later runs change nothing and log nothing.
  prepare_models(t.world());
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(CrowdPrepare, OnlyOneModelBakesAtATime) {
  t.world().insert_resource(kRoomyDevice);
  const auto a = request("a.glb", fx::walker_glb_with(3, fx::crowd_walker_curves()));
  const auto b = request("b.glb", fx::walker_glb_with(4, fx::crowd_walker_curves()));
  bool saw_b_wait = false;
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const auto pending = [&](const std::string& k) { return is<CrowdWaiting>(k) || is<CrowdCapturing>(k); };
  // A loop of its own, because the states have to be looked at after each single run.
  while ((pending(a) || pending(b)) && std::chrono::steady_clock::now() < cap) {
    prepare_models(t.world());
    const int capturing = int(is<CrowdCapturing>(a)) + int(is<CrowdCapturing>(b));
    ASSERT_LE(capturing, 1);
    // Without this the limit of one could hold simply because the two bakes never had a chance to
    // overlap.
    if (capturing == 1 && (is<CrowdWaiting>(a) || is<CrowdWaiting>(b))) saw_b_wait = true;
    std::this_thread::yield();
  }
  // Reaching the time cap shows up here, as a model that is not Ready.
  EXPECT_TRUE(is<CrowdReady>(a));
  EXPECT_TRUE(is<CrowdReady>(b));
  EXPECT_TRUE(saw_b_wait) << "the second waited while the first baked";
}

TEST_F(CrowdPrepare, UnusableModelsFailForGoodWithOneWarning) {
  struct Case {
    std::string what;
    std::vector<std::uint8_t> glb;
    // Empty means that the limits resource is not inserted at all, which the preparation must
    // refuse like limits that are too small.
    std::optional<CrowdDeviceLimits> device;
    std::string warning;
  };
  fx::WalkerShape morph, two_parents;
  morph.segments = two_parents.segments = 2;
  morph.morph_target = true;
  two_parents.ankle_two_parents = true;  // the engine's loader refuses the file
  CrowdDeviceLimits few_bindings = kRoomyDevice, few_attributes = kRoomyDevice;
  few_bindings.max_bindings_per_bind_group = 101;
  few_attributes.max_vertex_attributes = 9;
  const std::vector<Case> cases = {
      {"morph targets", fx::walker_glb_shaped(morph, fx::crowd_walker_curves()), kRoomyDevice,
       "unsupported: morph targets unsupported"},
      {"two parents", fx::walker_glb_shaped(two_parents, fx::crowd_walker_curves()), kRoomyDevice,
       "glTF failed to load"},
      {"101 bindings per group", fx::walker_glb_with(2, fx::crowd_walker_curves()), few_bindings,
       "pose buffer or layout exceeds renderer limits"},
      {"9 vertex attributes", fx::walker_glb_with(2, fx::crowd_walker_curves()), few_attributes,
       "pose buffer or layout exceeds renderer limits"},
      {"no render device", fx::walker_glb_with(2, fx::crowd_walker_curves()), std::nullopt,
       "pose buffer or layout exceeds renderer limits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new bench for each case, so the registry holds one model and the log one story.
    PrepareBench fresh;
    if (c.device) fresh.t.world().insert_resource(*c.device);
    // Also returns for the file that the loader refuses, since a failed load counts as settled;
    // the preparation then turns it into a failed entry.
    const auto key = fresh.request("model.glb", c.glb);
    CrowdLog log;
    fresh.run_until_settled();
    EXPECT_TRUE(fresh.is<CrowdFailed>(key));
    // Exactly one line, which names the key and the reason, even if the entry is looked at again
    // in later runs.
    EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format("warning GPU crowd {}: {}", key, c.warning)});
  }
}

// A device short of bindings or vertex attributes refuses each model once, and a refused bake leaves no
// bake in flight: the second model is captured and refused after it.
TEST_F(CrowdPrepare, ALimitedDeviceRefusesEveryModelOnceEach) {
  CrowdDeviceLimits few_bindings = kRoomyDevice, few_attributes = kRoomyDevice;
  few_bindings.max_bindings_per_bind_group = 101;
  few_attributes.max_vertex_attributes = 9;
  for (const auto& device : {few_bindings, few_attributes}) {
    PrepareBench fresh;
    fresh.t.world().insert_resource(device);
    const auto a = fresh.request("a.glb", fx::walker_glb_with(2, fx::crowd_walker_curves()));
    const auto b = fresh.request("b.glb", fx::walker_glb_with(3, fx::crowd_walker_curves()));
    CrowdLog log;
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Waits for both failures. `run_until_settled` could stop after the first refusal, when
    // nothing is Capturing and the second model still waits.
    while (!(fresh.is<CrowdFailed>(a) && fresh.is<CrowdFailed>(b)) && std::chrono::steady_clock::now() < cap) {
      prepare_models(fresh.t.world());
      std::this_thread::yield();
    }
    EXPECT_TRUE(fresh.is<CrowdFailed>(a));
    EXPECT_TRUE(fresh.is<CrowdFailed>(b));
    auto lines = log.lines();
    // Sorted, because the order in which the two models are taken up is not part of what is
    // tested.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         fmt::format("warning GPU crowd {}: pose buffer or layout exceeds renderer limits", a),
                         fmt::format("warning GPU crowd {}: pose buffer or layout exceeds renderer limits", b)}));
  }
}

// A skin's inverse binds that arrive after the document keep the model Waiting without a line; once they are
// there it bakes, and only its ready line is written.
TEST_F(CrowdPrepare, ALateInverseBindAssetBakesLaterWithNoLineBefore) {
  t.world().insert_resource(kRoomyDevice);
  const auto key = request("walker.glb", fx::walker_glb_with(2, fx::crowd_walker_curves()));
  auto& binds = t.world().resource_mut<Assets<engine::SkinnedMeshInverseBindposes>>();
  // Copied out, so that the id of the inverse binds is at hand for both the removal and the
  // return.
  const auto skin = *t.get(t.get(documents.at(key))->skins[0]);
  // Takes the asset out but keeps its value. It goes back under the same id below, so the skin's
  // handle finds it again as if it had only loaded late.
  auto held = binds.remove(skin.inverse_bind_matrices.id());
  ASSERT_TRUE(held);
  CrowdLog log;
  // Several runs, since a line written on every try or a failure after the first would both be
  // wrong for an asset that is merely late.
  for (int run = 0; run < 3; ++run) prepare_models(t.world());
  EXPECT_TRUE(is<CrowdWaiting>(key));
  EXPECT_TRUE(log.lines().empty());
  t.world().resource_mut<Assets<engine::SkinnedMeshInverseBindposes>>().insert(skin.inverse_bind_matrices.id(),
                                                                               std::move(*held));
  run_until_settled();
  ASSERT_TRUE(is<CrowdReady>(key));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // `rfind` with position 0 tests for a prefix; the slots and bytes after it are checked
  // elsewhere.
  EXPECT_EQ(lines[0].rfind(fmt::format("info GPU crowd {}: baked 2 clips", key), 0), 0u) << lines[0];
}

TEST(CrowdPoseBudget, TheDeviceLimitsAndTheBudgetHoldExactly) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  CrowdDeviceLimits small_binding = kRoomyDevice, small_buffer = kRoomyDevice, no_storage = kRoomyDevice;
  // One 64-byte matrix less than the 56 MiB asked for in the cases, so the limit is missed by the
  // smallest step.
  small_binding.max_storage_buffer_binding_size = 56 * MiB - 64;
  small_buffer.max_buffer_size = 56 * MiB - 64;
  no_storage.max_storage_buffers_per_shader_stage = 0;
  const struct {
    const char* what;
    // The bytes already held by ready models. With all 64 bits set, adding 64 wraps round to 63,
    // which a plain comparison of the sum with the budget would let pass.
    std::uint64_t bytes, committed;
    std::optional<CrowdDeviceLimits> device;
    bool fits;
  } cases[] = {
      {"200 + 56 MiB", 56 * MiB, 200 * MiB, kRoomyDevice, true},
      {"200 + 56 MiB + 64", 56 * MiB + 64, 200 * MiB, kRoomyDevice, false},
      {"a sum past 64 bits", 64, ~std::uint64_t{0}, kRoomyDevice, false},
      {"no device", 64, 0, std::nullopt, false},
      {"a binding smaller than the buffer", 56 * MiB, 0, small_binding, false},
      {"a buffer limit smaller than the buffer", 56 * MiB, 0, small_buffer, false},
      {"no storage buffers", 64, 0, no_storage, false},
  };
  // The budget itself is inclusive: 200 + 56 MiB is accepted, and 64 bytes more are refused.
  for (const auto& c : cases) EXPECT_EQ(pose_buffer_fits(c.bytes, c.committed, c.device), c.fits) << c.what;
}

TEST_F(CrowdPrepare, TheBudgetCountsTheReadyModels) {
  t.world().insert_resource(kRoomyDevice);
  // 20352 bytes, the same size as in the first test although the model has fewer segments, because
  // the size depends on frames and slots and not on vertices.
  constexpr std::uint64_t kWalker = (32u + 62u + 12u) * 3u * 64u;  // the walker's pose bytes
  for (const std::uint64_t over : {std::uint64_t{0}, std::uint64_t{64}}) {
    SCOPED_TRACE(over);
    PrepareBench bench;
    bench.t.world().insert_resource(kRoomyDevice);
    // A ready model made by hand with nothing but its size, which is all that the budget reads
    // from it.
    CrowdReady other;
    // Leaves room for exactly the walker with `over` = 0, and 64 bytes too little with `over` =
    // 64.
    other.pose_bytes = kPoseBudgetBytes - kWalker + over;
    bench.registry().models.emplace("other", std::move(other));
    const auto key = bench.request("walker.glb", fx::walker_glb_with(2, fx::crowd_walker_curves()));
    bench.run_until_settled();
    if (over == 0) {
      ASSERT_TRUE(bench.is<CrowdReady>(key));
      EXPECT_EQ(std::get<CrowdReady>(bench.state(key)).pose_bytes, kWalker);
    } else {
      EXPECT_TRUE(bench.is<CrowdFailed>(key));
    }
  }
}

TEST_F(CrowdPrepare, PrimitivesOfOneSourceMeshShareOneCrowdMesh) {
  t.world().insert_resource(kRoomyDevice);
  const auto key = request("walker.glb", fx::walker_glb_with(2, fx::crowd_walker_curves()));
  auto& gltf_meshes = t.world().resource_mut<Assets<engine::GltfMesh>>();
  auto* mesh = gltf_meshes.get_mut(t.get(documents.at(key))->meshes[0]);
  // The same primitive twice, added before the first run, so that the preparation meets two
  // primitives with one source mesh.
  mesh->primitives.push_back(mesh->primitives[0]);
  const auto source = mesh->primitives[0].mesh;
  prepare_models(t.world());
  ASSERT_TRUE(is<CrowdCapturing>(key));
  // The crowd meshes are already made when the bake starts, so the sharing can be seen here. The
  // reference must not be used after the next run, which may replace this state.
  const auto& primitives = std::get<CrowdCapturing>(state(key)).pending.primitives;
  ASSERT_EQ(primitives.size(), 2u);
  EXPECT_EQ(primitives[0].mesh.id(), primitives[1].mesh.id());
  EXPECT_NE(primitives[0].mesh.id(), source.id());
  EXPECT_TRUE(t.get(source)->contains_attribute(engine::Mesh::ATTRIBUTE_JOINT_WEIGHT));
  run_until_settled();
  ASSERT_TRUE(is<CrowdReady>(key));
  // The boxes stay one per primitive, even where the mesh is shared.
  EXPECT_EQ(std::get<CrowdReady>(state(key)).boxes.size(), 2u);
}

class CrowdMaterialSetsTest : public CrowdPrepare {
 protected:
  std::string key;
  // Each test starts from a walker that is already Ready, as the material sets are built from the
  // ready state only. The limits must be there before the preparation runs, or the model would
  // fail.
  void SetUp() override {
    t.world().insert_resource(kRoomyDevice);
    key = request("walker.glb", fx::walker_glb_with(2, fx::crowd_walker_curves()));
    run_until_settled();
    ASSERT_TRUE(is<CrowdReady>(key));
  }
  CrowdReady& ready() { return std::get<CrowdReady>(state(key)); }
  // Empty when no set can be given: while a source material is missing, or when the model already
  // has its 32 sets. Otherwise it holds one handle per primitive.
  std::optional<std::vector<engine::Handle<CrowdMaterial>>> set(const CrowdOverrides& o) {
    return crowd_material_set(ready(), o, t.world().resource<Assets<engine::StandardMaterial>>(),
                              t.world().resource_mut<Assets<CrowdMaterial>>(), t.server());
  }
  const CrowdMaterial& material(const engine::Handle<CrowdMaterial>& h) {
    return *t.world().resource<Assets<CrowdMaterial>>().get(h);
  }
};

TEST_F(CrowdMaterialSetsTest, EqualListsShareMaterialsAndReorderedOnesDoNot) {
  const auto plain = set({});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  const CrowdMaterial& m = material((*plain)[0]);
  EXPECT_EQ(m.extension.crowd_poses.id(), ready().pose_buffer.id());
  // The first number is the slots per frame, 3 for the walker; the second is where the skin's
  // matrices begin within a frame, 0 for its only skin.
  EXPECT_EQ(m.extension.crowd_layout, (std::array<std::uint32_t, 4>{3, 0, 0, 0}));
  const auto* source = t.get(*ready().pending.primitives[0].material);
  EXPECT_EQ(m.base.base_color, source->base_color);
  EXPECT_EQ(m.base.base_color_texture, source->base_color_texture);
  EXPECT_EQ(set({})->at(0).id(), (*plain)[0].id()) << "the empty list is cached like any other";

  const CrowdOverrides ab{{"skin", "embedded://a.png"}, {"skin", "embedded://b.png"}};
  const CrowdOverrides ba{{"skin", "embedded://b.png"}, {"skin", "embedded://a.png"}};
  // The second list is a separate copy, so the sets are found by the value of the list. The order
  // counts, because it decides which of two pairs for one material applies.
  const auto first = set(ab), again = set(CrowdOverrides(ab)), other = set(ba);
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ((*first)[0].id(), (*again)[0].id());
  EXPECT_NE((*first)[0].id(), (*other)[0].id());
  // The first pair naming the material wins.
  EXPECT_EQ(material((*first)[0]).base.base_color_texture->id(),
            t.server().load<engine::Image>("embedded://a.png").id());
  EXPECT_EQ(material((*other)[0]).base.base_color_texture->id(),
            t.server().load<engine::Image>("embedded://b.png").id());
  // A pair naming a material the model lacks changes nothing.
  const auto unknown = set({{"bark", "embedded://a.png"}});
  EXPECT_EQ(material((*unknown)[0]).base.base_color_texture, source->base_color_texture);
}

// The limit is on the sets kept for one model. The refused call must not push out an older set, so
// all 32 are asked for again and must give the same handles.
TEST_F(CrowdMaterialSetsTest, The33rdAppearanceGetsNoneWhileThe32KeepWorking) {
  std::vector<std::vector<engine::Handle<CrowdMaterial>>> made;
  for (int i = 0; i < 32; ++i) {
    auto s = set({{"skin", fmt::format("embedded://{}.png", i)}});
    ASSERT_TRUE(s) << i;
    made.push_back(*s);
  }
  EXPECT_FALSE(set({{"skin", "embedded://32.png"}}));
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(set({{"skin", fmt::format("embedded://{}.png", i)}})->at(0).id(), made[i][0].id());
}

TEST_F(CrowdMaterialSetsTest, ALoadingMaterialCachesNothingAndALaterCallRetries) {
  auto& materials = t.world().resource_mut<Assets<engine::StandardMaterial>>();
  const auto id = ready().pending.primitives[0].material->id();
  auto held = materials.remove(id);
  ASSERT_TRUE(held);
  // A failed attempt must leave no entry: a cached one would keep the model without materials
  // after the source has arrived.
  EXPECT_FALSE(set({}));
  EXPECT_TRUE(ready().material_sets.sets.empty());
  materials.insert(id, std::move(*held));
  EXPECT_TRUE(set({}));

  // A skin's palette offset is the bake's; a skin past the bake's offsets takes offset 0.
  ready().baked.skin_slot_offsets = {5};
  EXPECT_EQ(material(set({{"x", "y"}})->at(0)).extension.crowd_layout[1], 5u);
  // The list of offsets has one entry, so skin 7 lies past its end and the layout gets 0 instead
  // of a read out of range.
  ready().pending.primitives[0].skin = 7;
  EXPECT_EQ(material(set({{"x", "z"}})->at(0)).extension.crowd_layout[1], 0u);
}

// The walker spawned as a monster's model and given its character surface as the host gives it (edge light
// off): the crowd's material for it is the same surface, so that a switch between the two changes nothing.
// The cases: a named single-sided skin, an unnamed material (classed by its entity's name, the mesh's
// "body_mesh": skin) and a double-sided metal plate.
TEST_F(CrowdPrepare, TheCrowdWearsTheSurfaceOfTheMonstersOwnModel) {
  t.world().insert_resource(kRoomyDevice);
  t.world().insert_resource(character_material::CharacterSurfaceSettings{.enabled = false});
  const ecs::Entity world_root = t.world().spawn(WorldRoot{}, engine::Transform{}, engine::Visibility::Inherited);
  struct Case {
    const char* file;
    const char* material_name;
    bool double_sided;
    // The class that the surface must come out as, used at the end to compute the expected
    // material from the source.
    character_material::SurfaceClass surface;
  };
  using character_material::SurfaceClass;
  const Case cases[] = {{"skin.glb", "skin", false, SurfaceClass::Skin},
                        {"unnamed.glb", "", false, SurfaceClass::Skin},
                        {"plate.glb", "iron_plate", true, SurfaceClass::Metal}};
  std::uint32_t id = 0x01000001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fx::WalkerShape shape;
    shape.segments = 2;
    shape.material_name = c.material_name;
    shape.double_sided = c.double_sided;
    const auto key = request(c.file, fx::walker_glb_shaped(shape, fx::crowd_walker_curves()));
    run_until_settled();
    ASSERT_TRUE(is<CrowdReady>(key));
    const auto set =
        crowd_material_set(std::get<CrowdReady>(state(key)), {}, t.world().resource<Assets<engine::StandardMaterial>>(),
                           t.world().resource_mut<Assets<CrowdMaterial>>(), t.server());
    ASSERT_TRUE(set);
    ASSERT_EQ(set->size(), 1u);
    // A copy, so the comparison below does not depend on what happens to the asset store while the
    // scene is spawned.
    const engine::StandardMaterial crowd = t.get((*set)[0])->base;

    const ecs::Entity monster = t.world().spawn(entities::GameEntity{id++, 1}, engine::Transform{},
                                                engine::Visibility::Inherited, ecs::ChildOf{world_root});
    const auto scene = t.get(documents.at(key))->default_scene;
    ASSERT_TRUE(scene);
    t.world().spawn(engine::SceneRoot(*scene), engine::Transform{}, engine::Visibility::Inherited,
                    ecs::ChildOf{monster});
    // Lets the scene root bring its mesh entities into the world; the surfaces are then installed
    // on them by a direct call.
    t.app.update();
    character_material::install_character_surfaces(t.world());
    // The installed surfaces of this monster's meshes.
    auto under_monster = [&](ecs::Entity e) {
      // Climbs the parents until the monster or a root is reached. The monsters of earlier cases
      // are still in the world, so without this their meshes would be counted too. The 64 steps
      // only bound the climb.
      for (int step = 0; step < 64; ++step) {
        if (e == monster) return true;
        const auto* parent = t.world().get<ecs::ChildOf>(e);
        if (!parent) return false;
        e = parent->parent;
      }
      return false;
    };
    std::vector<engine::StandardMaterial> worn;
    engine::render::detail::for_each<ecs::Entity, const engine::MeshMaterial3d<engine::StandardMaterial>&,
                                     const character_material::ActorSurface&>(t.world(), [&](const auto& item) {
      const auto& [e, m, surface] = item;
      // The surface must be the material worn now, not just one recorded on the entity.
      if (under_monster(e) && surface.material.id() == m.handle.id()) worn.push_back(*t.get(m.handle));
    });
    ASSERT_EQ(worn.size(), 1u) << "the model's one primitive got its surface";
    // The whole material is compared, not single fields, so a switch between model and crowd
    // cannot change the look through a field that nobody listed.
    EXPECT_TRUE(worn[0] == crowd) << "the crowd wears what the model wears";
    EXPECT_EQ(crowd.double_sided, c.double_sided);
    // A double-sided material has no cull mode, since both faces are drawn; a single-sided one
    // must have one.
    EXPECT_EQ(crowd.cull_mode.has_value(), !c.double_sided);
    const auto* source = t.get(*std::get<CrowdReady>(state(key)).pending.primitives[0].material);
    EXPECT_TRUE(crowd == character_material::physical_material(*source, c.surface));
  }
}

TEST(CrowdPrepareScheduled, TheAppsUpdatesRunThePreparationAndItsProfile) {
  PrepareBench b(true);
  b.t.world().insert_resource(kRoomyDevice);
  ::setenv(kCrowdProfileVariable, "", 1);
  // The settling frames of `request` are app updates, so here the preparation may already start
  // during them; the variable is therefore set before.
  const auto key = b.request("walker.glb", fx::walker_glb_with(2, fx::crowd_walker_curves()));
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!b.is<CrowdReady>(key) && !b.is<CrowdFailed>(key) && std::chrono::steady_clock::now() < cap) b.t.app.update();
  ::unsetenv(kCrowdProfileVariable);
  EXPECT_TRUE(b.is<CrowdReady>(key));
  // The profile gets its window's start only when a run is sampled, so a value here shows that the
  // scheduled system ran with profiling on.
  EXPECT_TRUE(b.t.world().resource<CrowdPrepareState>().profile.window_start) << "the runs were sampled";
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu
