// The crowd's model capture on GLBs of the converter's builder loaded by the engine: the skinned walker
// captured whole, one table of the error kinds of walkers that leave the crowd's shape, the weight rule's
// edges, shapes the glTF loader itself refuses (two parents, cycles) built as asset stores, and a
// late inverse-bind asset.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "app/crowd/crowd_gpu/capture.hpp"
#include "fixtures/gltf_scenes/gltf_scenes.hpp"
#include "app/frame/log.hpp"
#include "scene_app.hpp"

namespace skarvendel_host::app::crowd_gpu::capture {
namespace {

namespace fx = fixtures::gltf_scenes;
using engine::Assets;

// Warnings of the capture's logger, collected while alive.
struct CaptureLog {
  // The sink writes into this stream by reference. Members are destroyed in reverse order, so the
  // stream has to be declared before the sink.
  std::ostringstream out;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  // The logger is shared with the code under test; adding a sink to it is what makes the capture's
  // messages arrive here.
  std::shared_ptr<spdlog::logger> log = module_logger(kLog);
  CaptureLog() {
    // Only the message itself is written, without time or level, so the text can be compared with
    // "" and its lines counted.
    sink->set_pattern("%v");
    log->sinks().push_back(sink);
    log->set_level(spdlog::level::warn);
  }
  // The shared logger lives on after this object. A sink left in it would go on writing to a
  // stream that no longer exists.
  ~CaptureLog() { std::erase(log->sinks(), sink); }
  std::string text() {
    log->flush();
    return out.str();
  }
};

// An app with the glTF loader and one loaded file.
struct CaptureBench {
  SceneTestApp t;
  engine::Handle<engine::Gltf> gltf;

  // Loads the GLB; false when the engine's loader refuses it.
  bool load(std::vector<std::uint8_t> glb) {
    // The file is put into the app's embedded source, requested by its path and then waited for,
    // so a refusal by the loader shows up as a settled state that is not loaded.
    t.add_file("model.glb", std::move(glb));
    gltf = t.server().load<engine::Gltf>("embedded://model.glb");
    return t.settle(gltf.untyped_id()).is_loaded();
  }
  template <class T>
  Assets<T>& store() {
    return t.world().resource_mut<Assets<T>>();
  }
  CaptureStores stores() {
    // Built anew for each capture from the app's current stores, so changes a test makes between
    // two captures are seen by the second. The order has to follow the members of CaptureStores.
    return {store<engine::GltfNode>(),     store<engine::GltfMesh>(),
            store<engine::GltfSkin>(),     store<engine::SkinnedMeshInverseBindposes>(),
            store<engine::Scene>(),        store<engine::Mesh>(),
            store<engine::AnimationClip>()};
  }
  const engine::Gltf& doc() { return *t.get(gltf); }
  CaptureOutcome capture(const engine::Gltf& d) { return capture_model(d, stores()); }
  CaptureOutcome capture() { return capture(doc()); }
};

// The bench is a base class so that test bodies call load and capture directly, while the table
// test can make its own bench for each case.
class CrowdCapture : public ::testing::Test, public CaptureBench {};

// A node with only an index, a name and children, for hierarchies that no loaded file can contain.
engine::GltfNode named_node(std::uint32_t index, std::string name, std::vector<engine::Handle<engine::GltfNode>> kids) {
  engine::GltfNode n;
  n.index = index;
  n.name = std::move(name);
  n.children = std::move(kids);
  return n;
}

// Reduces the three outcomes to one string, so that a capture, a wait and each rejection can be
// compared in the same way.
std::string kind_of(const CaptureOutcome& o) {
  if (std::holds_alternative<CapturedModel>(o)) return "captured";
  if (std::holds_alternative<NotReady>(o)) return "not ready";
  return std::string(std::get<Rejected>(o).kind);
}

TEST_F(CrowdCapture, TheWalkerIsCapturedWithItsRigSkinBoundsAndClips) {
  ASSERT_TRUE(load(fx::walker_glb_with(6, fx::crowd_walker_curves())));
  const auto outcome = capture();
  ASSERT_EQ(kind_of(outcome), "captured");
  const auto& m = std::get<CapturedModel>(outcome);
  // Nodes: 0 walker, 1 body, 2 hip, 3 knee, 4 ankle.
  ASSERT_EQ(m.nodes.size(), 5u);
  EXPECT_FALSE(m.nodes[0].parent);
  EXPECT_EQ(m.nodes[1].parent, 0u);
  EXPECT_EQ(m.nodes[3].parent, 2u);
  EXPECT_EQ(m.nodes[4].translation, (engine::Vec3{0, 1, 0}));
  // Targets are the loader's: the name path from the animation root.
  const std::vector<std::string> path{"walker", "hip", "knee"};
  EXPECT_EQ(m.nodes[3].target, engine::AnimationTargetId::from_names(path));
  for (const auto& n : m.nodes) EXPECT_TRUE(n.target);
  ASSERT_EQ(m.skins.size(), 1u);
  EXPECT_EQ(m.skins[0].joints, (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(m.skins[0].inverse_bindings.size(), 3u);
  // The only primitive is drawn through the skin, so no node needs a slot of its own.
  EXPECT_TRUE(m.rigid_nodes.empty());
  ASSERT_EQ(m.primitives.size(), 1u);
  const auto& p = m.primitives[0];
  EXPECT_TRUE(p.skinned);
  // The primitive belongs to the body node that carries the mesh, not to one of the joints that
  // move it.
  EXPECT_EQ(p.node, 1u);
  EXPECT_TRUE(p.material);
  // One box per joint that moves vertices.
  const auto& shape = std::get<bake::JointBounds>(p.bounds);
  ASSERT_EQ(shape.boxes.size(), 3u);
  EXPECT_EQ(shape.boxes[0].slot, 0u);
  // Rings every 0.5: the hip moves those at y 0 and 0.5, the knee those at 0.5 to 1.5.
  EXPECT_NEAR(shape.boxes[0].center.y, 0.25f, 1e-5f);
  EXPECT_NEAR(shape.boxes[0].half_extents.y, 0.25f, 1e-5f);
  EXPECT_NEAR(shape.boxes[1].center.y, 1.0f, 1e-5f);
  EXPECT_NEAR(shape.boxes[2].half_extents.x, 0.2f, 1e-6f);
  EXPECT_EQ(std::vector<std::string>({m.clips.begin()->first, m.clips.rbegin()->first}),
            (std::vector<std::string>{"walk", "wave"}));
  EXPECT_EQ(m.node_names.at(doc().nodes[2].id()), "hip");

  // The capture feeds the bake as it is.
  const auto baked = bake::bake_crowd_clips(crowd_rig(m), crowd_clips(m));
  ASSERT_TRUE(baked) << baked.error();
  // Three joints and no rigid nodes make three slots per frame.
  EXPECT_EQ(baked->frame_stride, 3u);
}

TEST_F(CrowdCapture, WalkersOutsideTheCrowdsShapeAreRejectedWithTheirKind) {
  using Stray = fx::WalkerShape::Stray;
  // Every shape starts from the same three-segment walker and gets one change, so a case's error
  // can only come from that change.
  auto shaped = [](auto tweak) {
    fx::WalkerShape s;
    s.segments = 3;
    tweak(s);
    return s;
  };
  // The walk turns the knee only; the wave turns it and moves it too.
  const fx::Curve knee_turn{"knee", "rotation", fx::Sampler::Linear, {0, 1}, {0, 0, 0, 1, 0, 0, 0.1f, 0.995f}};
  const fx::Curve knee_move{"knee", "translation", fx::Sampler::Linear, {0, 1}, {0, 1, 0, 0, 1.1f, 0}};
  // Both clips are valid alone. They differ in the knee's translation, which the walk leaves out,
  // and that difference is what gets refused.
  const std::vector<fx::Clip> unequal{{"walk", {knee_turn}}, {"wave", {knee_turn, knee_move}}};
  struct Case {
    std::string what;
    fx::WalkerShape shape;
    std::vector<fx::Clip> clips;
    std::string kind;
    std::string warning;
  };
  // Some cases mark an edge: a root scale of 1.0001 is refused, so the root has no such tolerance;
  // weights summing to 1.0005 pass and 1.002 do not; joint 3 of a skin with joints 0 to 2 is
  // refused even at weight 0, where it would move nothing.
  const std::vector<Case> cases = {
      {"two scenes", shaped([](auto& s) { s.second_scene = true; }), fx::crowd_walker_curves(),
       "unsupported scene/animation count", ""},
      {"no clip", shaped([](auto&) {}), {}, "unsupported scene/animation count", ""},
      {"two nodes named hip", shaped([](auto& s) { s.body_named_hip = true; }), fx::crowd_walker_curves(),
       "ambiguous node names", ""},
      {"two scene roots", shaped([](auto& s) { s.stray = Stray::SceneRoot; }), fx::crowd_walker_curves(),
       "unsupported scene roots", "GPU crowd scene has 2 unparented entities"},
      {"root scale 1.0001", shaped([](auto& s) { s.root_scale = 1.0001f; }), fx::crowd_walker_curves(),
       "unsupported scene root transform", "GPU crowd scene root transform: Transform { translation: (0, 0, 0)"},
      {"a top-level node outside the scene", shaped([](auto& s) { s.stray = Stray::OutsideScene; }),
       fx::crowd_walker_curves(), "scene excludes nodes", ""},
      {"morph targets", shaped([](auto& s) { s.morph_target = true; }), fx::crowd_walker_curves(),
       "morph targets unsupported", ""},
      {"weights summing to 1.002", shaped([](auto& s) { s.first_weight_excess = 0.002f; }), fx::crowd_walker_curves(),
       "skin weights are not normalized", ""},
      {"weights summing to 1.0005", shaped([](auto& s) { s.first_weight_excess = 0.0005f; }), fx::crowd_walker_curves(),
       "captured", ""},
      {"joint 3 of 3 at weight 0", shaped([](auto& s) { s.joint_past_skin = true; }), fx::crowd_walker_curves(),
       "joint index out of range", ""},
      {"unequal clip coverage", shaped([](auto&) {}), unequal, "clip channel coverage differs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own app, because every file is loaded under the same path and the stores
    // must not hold an earlier walker.
    CaptureBench fresh;
    ASSERT_TRUE(fresh.load(fx::walker_glb_shaped(c.shape, c.clips)));
    // Created after the load, so only what the capture itself logs is collected.
    CaptureLog log;
    EXPECT_EQ(kind_of(fresh.capture()), c.kind);
    const std::string text = log.text();
    // An empty warning means that nothing may be logged. Otherwise exactly one line is expected,
    // which also catches a warning given twice.
    if (c.warning.empty()) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      EXPECT_NE(text.find(c.warning), std::string::npos) << text;
    }
  }
}

// Negative zero is allowed, since it is not below zero, but 1.001 and -0.001 are refused although
// they add up to 1. NaN and infinity are refused wherever they stand, and 0.999 is the lower edge
// of the tolerance.
TEST(CrowdCaptureWeights, TheRuleAllowsAThousandthAndNoNegativeWeight) {
  const struct {
    std::array<float, 4> w;
    bool ok;
  } cases[] = {
      {{0.5f, 0.5f, 0.0005f, 0}, true},     {{0.5f, 0.5f, 0.002f, 0}, false}, {{1.0f, -0.0f, 0, 0}, true},
      {{1.001f, -0.001f, 0, 0}, false},     {{1.0f, 0, 0, NAN}, false},       {{INFINITY, 0, 0, 0}, false},
      {{0.25f, 0.25f, 0.25f, 0.25f}, true}, {{0.999f, 0, 0, 0}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(weights_normalised(c.w), c.ok) << c.w[0] << " " << c.w[1] << " " << c.w[2] << " " << c.w[3];
}

TEST_F(CrowdCapture, TwoParentsAndCyclesTheLoaderRefusesAreRejectedAsStores) {
  // The loader refuses both in a file, so the capture meets them only in stores built otherwise.
  ASSERT_TRUE(load(fx::walker_glb_with(2, fx::crowd_walker_curves())));
  auto& nodes = store<engine::GltfNode>();
  struct Case {
    std::string what;
    // Takes the document by value: a case may extend its own copy of the node list, while changes
    // to the nodes themselves go into the shared store.
    std::function<engine::Gltf(engine::Gltf)> make;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"the ankle also under the body",
       [&](engine::Gltf d) {
         // The ankle already hangs below the knee, so this second listing gives it two parents
         // without forming a cycle.
         nodes.get_mut(d.nodes[1])->children.push_back(d.nodes[4]);
         return d;
       },
       "node has multiple parents"},
      {"a child outside the document",
       [&](engine::Gltf d) {
         // The ghost exists in the node store but not in the document's node list. Being found by
         // its handle is not enough to be a valid child.
         nodes.get_mut(d.nodes[2])->children.push_back(nodes.add(named_node(9, "ghost", {})));
         return d;
       },
       "missing child node"},
      {"two nodes naming each other and nothing above them",
       [&](engine::Gltf d) {
         // Each node names the other, so both handles must exist before either node can be
         // written.
         auto a = nodes.reserve_handle(), b = nodes.reserve_handle();
         nodes.insert(a.id(), named_node(5, "a", {b}));
         nodes.insert(b.id(), named_node(6, "b", {a}));
         // Listed in the document, since a walk from the scene's root would not meet these two.
         d.nodes.push_back(a);
         d.nodes.push_back(b);
         return d;
       },
       "cyclic node hierarchy"},
  };
  const engine::Gltf original = doc();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the loaded nodes.
    std::vector<engine::GltfNode> kept;
    // Copied by value, because the cases change the stored nodes in place.
    for (const auto& h : original.nodes) kept.push_back(*nodes.get(h));
    EXPECT_EQ(kind_of(capture(c.make(original))), c.kind);
    // Written back under the same ids, so the document's handles lead to the unchanged nodes
    // again. Nodes a case added stay in the store, but the original document does not refer to
    // them.
    for (std::size_t i = 0; i < kept.size(); ++i) nodes.insert(original.nodes[i].id(), kept[i]);
  }
  // Shows that the restoring worked, and with it that each rejection came from its own case.
  EXPECT_EQ(kind_of(capture()), "captured");
}

TEST_F(CrowdCapture, ClipsThatMoveOtherChannelsOrUnknownTargetsAreRejected) {
  ASSERT_TRUE(load(fx::walker_glb_with(2, fx::crowd_walker_curves())));
  auto& clips = store<engine::AnimationClip>();
  const auto walk = doc().named_animations.at("walk");
  const engine::AnimationClip original = *clips.get(walk);
  // Taken from a successful capture, so the first case uses a target that is known to the model
  // and can fail only by its property.
  const auto knee = *std::get<CapturedModel>(capture()).nodes[3].target;
  engine::VariableCurve curve;
  curve.times = {0};
  curve.values = {0, 0, 0};
  struct Case {
    std::string what;
    engine::AnimatedProperty property;
    engine::AnimationTargetId target;
    std::string kind;
  };
  const Case cases[] = {
      {"a property other than the three", static_cast<engine::AnimatedProperty>(3), knee, "non-transform animation"},
      {"a target no node has", engine::AnimatedProperty::Scale, engine::AnimationTargetId::from_name("tail"),
       "unmapped animation target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the saved clip each time; otherwise the second case would still carry the first
    // one's curve and could fail for that reason.
    engine::AnimationClip changed = original;
    curve.property = c.property;
    changed.add_curve_to_target(c.target, curve);
    // Inserted under the walk's own id, so the document's existing handle now leads to the changed
    // clip.
    clips.insert(walk.id(), std::move(changed));
    EXPECT_EQ(kind_of(capture()), c.kind);
  }
}

TEST_F(CrowdCapture, ALateInverseBindAssetIsCapturedOnceItArrivesWithNothingLogged) {
  ASSERT_TRUE(load(fx::walker_glb_with(2, fx::crowd_walker_curves())));
  auto& binds = store<engine::SkinnedMeshInverseBindposes>();
  const auto skin = *store<engine::GltfSkin>().get(doc().skins[0]);
  // Takes the asset out of its store while the skin keeps its handle, which is the state of a
  // model whose matrices have not arrived yet.
  auto held = binds.remove(skin.inverse_bind_matrices.id());
  ASSERT_TRUE(held);
  CaptureLog log;
  // A missing asset is reported as a wait and not as a rejection, so the same document can be
  // captured later without being loaded again.
  EXPECT_EQ(kind_of(capture()), "not ready");
  // Put back under the same id, the one the skin's handle refers to.
  binds.insert(skin.inverse_bind_matrices.id(), std::move(*held));
  EXPECT_EQ(kind_of(capture()), "captured");
  // The log was opened before the first attempt, so this covers both the wait and the capture:
  // waiting may be repeated and must not fill the log.
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace skarvendel_host::app::crowd_gpu::capture
