// Animation clips of the unit model build: which groups and tracks count, the key filter (clamping to
// the duration, dropping keys too close together), the root-motion lock, rotation hemispheres, the
// records written and the errors.
#include <gtest/gtest.h>

#include "model/build.hpp"
#include "model_fixture.hpp"
#include "value/json.hpp"
#include "value_builders.hpp"

namespace {

using namespace v2a_convert_test;
namespace model = v2a_convert::model;
using v2a_convert::Error;
using v2a_convert::value::Value;

// Makes bones that have no parent and an identity inverse transform. The tests depend on the
// numbering that results: the bone at index i becomes glTF node i + 1, so the second name given is
// node 2. Positions come out divided by units_per_meter.
Value skeleton_named(std::vector<const char*> names, double units_per_meter = 1) {
  v2a_convert::value::Array bones;
  for (const char* n : names) {
    bones.push_back(obj({{"Name", n},
                         {"ParentIndex", -1},
                         {"Transform", obj({{"flags", 0}})},
                         {"InverseWorldTransform", list({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}}));
  }
  return obj({{"ArtToolInfo", obj({{"UnitsPerMeter", units_per_meter}})},
              {"Skeletons", list({obj({{"Name", "s"}, {"Bones", Value(std::move(bones))}})})}});
}

// A float-key curve of the given times and flat values.
Value keys(std::vector<double> times, std::vector<double> values) {
  // The values are flat, three numbers a key for positions and four for rotations. The lengths are
  // not checked here, which lets a test build a curve that is too short.
  v2a_convert::value::Array t(times.begin(), times.end()), v(values.begin(), values.end());
  return obj(
      {{"CurveData",
        obj({{"CurveDataHeader_DaK32fC32f", 0}, {"Knots", Value(std::move(t))}, {"Controls", Value(std::move(v))}})}});
}

// A null bone gives the track the number 5 as its Name, so the name is present but is not a
// string.
Value track(const char* bone, std::initializer_list<std::pair<std::string_view, Value>> curves) {
  Value t = obj(curves);
  t.set("Name", bone != nullptr ? Value(bone) : Value(5));
  return t;
}

Value group(Value name, std::vector<Value> tracks) {
  Value g = obj({{"TransformTracks", Value(v2a_convert::value::Array(tracks.begin(), tracks.end()))}});
  if (!name.is_null()) g.set("Name", std::move(name));
  return g;
}

Value animation(const char* name, Value duration, std::vector<Value> groups) {
  Value a = obj({{"TrackGroups", Value(v2a_convert::value::Array(groups.begin(), groups.end()))}});
  if (name != nullptr) a.set("Name", name);
  if (!duration.is_null()) a.set("Duration", std::move(duration));
  return a;
}

Value tri() {
  const Value v = obj({{"Position", list({0.0, 0, 0})}});
  return mesh_of("m", {v, v, v});
}

Built run(const Value& skeleton, std::vector<std::expected<Value, Error>> items, int* pulls = nullptr) {
  return build_part(root_of({tri()}), skeleton, nullptr,
                    std::make_unique<ListSequence>(std::move(items), pulls, nullptr));
}

struct Channel {
  int node;
  std::string path;
  std::vector<double> times, values;
};

std::vector<Channel> channels_of(const Built& b, std::size_t clip) {
  std::vector<Channel> out;
  const auto& a = b.gltf.animations.at(clip);
  for (const auto& c : a.channels) {
    const auto& s = a.samplers.at(static_cast<std::size_t>(c.sampler));
    out.push_back({c.target_node, c.target_path, accessor_values(b.gltf, s.input), accessor_values(b.gltf, s.output)});
  }
  return out;
}

struct FilterRow {
  const char* what;
  Value duration;
  std::vector<double> times, xs;
  std::vector<double> kept_times, kept_xs;
};

// Times are first clamped to the range from 0 to the duration, and then keys that do not move on
// in time are dropped. With duration 1, the times 0.9, 1.1 and 1.2 become 0.9, 1 and 1, so the
// third key goes and the second keeps its own value 2. Likewise -0.5 and 0 both become 0, and the
// earlier key wins.
TEST(Clips, KeyFilter) {
  const FilterRow rows[] = {
      {"no duration keeps the first key at 0", Value(), {0, 0.5, 1}, {1, 2, 3}, {0}, {1}},
      {"a negative duration counts as 0", -1.0, {0.2, 0.5}, {1, 2}, {0}, {1}},
      {"keys past the end are clamped, not interpolated", 1, {0.9, 1.1, 1.2}, {1, 2, 3}, {0.9, 1}, {1, 2}},
      {"keys within a microsecond are dropped", 1.0, {0, 0.0000005, 0.5}, {1, 2, 3}, {0, 0.5}, {1, 3}},
      {"keys going back in time are dropped", 1.0, {0, 0.3, 0.2}, {1, 2, 3}, {0, 0.3}, {1, 2}},
      {"negative times are clamped to 0", 1.0, {-0.5, 0, 0.5}, {1, 2, 3}, {0, 0.5}, {1, 3}},
  };
  for (const FilterRow& row : rows) {
    std::vector<double> flat;
    for (double x : row.xs) flat.insert(flat.end(), {x, 10, 20});
    const Value a =
        animation("a", row.duration, {group("root", {track("hip", {{"PositionCurve", keys(row.times, flat)}})})});
    const Built b = run(skeleton_named({"hip"}), {a});
    ASSERT_TRUE(b.out) << row.what << ": " << b.out.error().text;
    const auto channels = channels_of(b, 0);
    ASSERT_EQ(channels.size(), 1u) << row.what;
    std::vector<double> kept_times, kept_xs;
    // The model stores 32-bit floats, and 0.9 read back from one differs from the double 0.9, so
    // both sides are narrowed before the exact comparison.
    for (double t : channels[0].times) kept_times.push_back(static_cast<float>(t));
    for (std::size_t i = 0; i < channels[0].values.size(); i += 3) kept_xs.push_back(channels[0].values[i]);
    std::vector<double> want_times;
    for (double t : row.kept_times) want_times.push_back(static_cast<float>(t));
    EXPECT_EQ(kept_times, want_times) << row.what;
    EXPECT_EQ(kept_xs, row.kept_xs) << row.what;
  }
}

// A group counts when its name is exactly "root", or "group_" plus a part's first string, "_" and
// its second string, which may be empty as in "group_rock_". So "Root", "group_body_med" and the
// nameless group drive nothing, and bones a, d and e get no channel.
TEST(Clips, CountingGroupsAndTheRecordsWritten) {
  const Value skeleton = skeleton_named({"a", "b", "c", "d", "e", "f"});
  const Value body = root_of({tri()});
  const model::Part parts[] = {{"body", "lit", &body}, {"rock", "", &body}};
  auto position = [] { return keys({0}, {1, 2, 3}); };
  // clang-format off
  const Value a = animation("walk", 1.0, {
      group("Root", {track("a", {{"PositionCurve", position()}})}),
      group("group_body_lit", {track("b", {{"PositionCurve", position()}, {"ScaleShearCurve", keys({0}, {2, 2, 2})}})}),
      group("group_rock_", {track("c", {{"OrientationCurve", keys({0}, {0, 0, 0, 2})}})}),
      group("group_body_med", {track("d", {{"PositionCurve", position()}})}),
      group(Value(), {track("e", {{"PositionCurve", position()}})}),
      obj({{"Name", "not counted and no tracks"}}),
      group("root", {track("f", {{"PositionCurve", position()}})}),
  });
  // clang-format on
  std::vector<std::expected<Value, Error>> items = {a};
  auto out = model::build_stream("u", skeleton, parts, std::make_unique<ListSequence>(items, nullptr, nullptr),
                                 {1, 1, 1}, TextureLog().callback());
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->clips, std::vector<std::string>{"walk"});
  const Value doc = glb_json(out->glb);
  // Channels keep the order of the groups, and each has its own sampler with a new pair of
  // accessors, even where the times are equal. Bone b sits at index 1 and shows up as node 2.
  EXPECT_EQ(to_json(doc["animations"]),
            R"([{"channels":[{"sampler":0,"target":{"node":2,"path":"translation"}},)"
            R"({"sampler":1,"target":{"node":2,"path":"scale"}},{"sampler":2,"target":{"node":3,"path":"rotation"}},)"
            R"({"sampler":3,"target":{"node":6,"path":"translation"}}],"name":"walk","samplers":[)"
            R"({"input":5,"interpolation":"LINEAR","output":6},{"input":7,"interpolation":"LINEAR","output":8},)"
            R"({"input":9,"interpolation":"LINEAR","output":10},{"input":11,"interpolation":"LINEAR","output":12}]}])");
  // Time accessors record their bounds, value accessors do not; neither view has a target.
  EXPECT_EQ(to_json(doc["accessors"][5]),
            R"({"bufferView":5,"componentType":5126,"count":1,"max":[0.0],"min":[0.0],"type":"SCALAR"})");
  // Accessor 10 holds the rotation values. The glTF standard demands min and max for sampler times
  // but not for outputs, and a view's target is meant for vertex and index data.
  EXPECT_EQ(to_json(doc["accessors"][10]), R"({"bufferView":10,"componentType":5126,"count":1,"type":"VEC4"})");
  EXPECT_FALSE(doc["bufferViews"][10].as_object()->contains("target"));
  const auto rotation = accessor_values(load_glb(out->glb), 10);
  EXPECT_EQ(rotation, (std::vector<double>{0, 0, 0, 1}));

  // A counting group must have its tracks.
  const Value broken = animation("x", 1.0, {group("root", {}), obj({{"Name", "group_body_lit"}})});
  // The group without tracks in the first animation did no harm because its name does not count;
  // here the name matches the part body, so the same lack ends the build.
  auto failed = model::build_stream(
      "u", skeleton, parts,
      std::make_unique<ListSequence>(std::vector<std::expected<Value, Error>>{broken}, nullptr, nullptr), {1, 1, 1},
      TextureLog().callback());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "missing TransformTracks array");
}

// ROOT and Anim are held in place while root_1 and translation move freely. No bone here has a
// parent, so the lock does not come from the place in the tree, and root_1 shows that starting
// with "root" is not enough.
TEST(Clips, RootMotionLockAndRotationHemispheres) {
  const Value skeleton = skeleton_named({"ROOT", "Anim", "root_1", "translation", "spin"}, 2);
  const Value motion = keys({0, 0.5, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::vector<Value> tracks;
  for (const char* bone : {"ROOT", "Anim", "root_1", "translation"})
    tracks.push_back(track(bone, {{"PositionCurve", motion}}));
  // A quaternion and its negative are the same rotation, but blending neighbours of opposite sign
  // can turn the long way round. A key whose dot product with the previous key is negative is
  // therefore negated: (0, 0, 0, -1) after (0, 0, 0, 1) flips. Against the zero key the product is
  // 0, which flips nothing.
  tracks.push_back(track("spin", {{"OrientationCurve", keys({0, 0.25, 0.5, 0.75},
                                                            {0, 0, 0, 2, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0.6, 0, -0.8})}}));
  const Built b = run(skeleton, {animation("a", 1, {group("root", tracks)})});
  ASSERT_TRUE(b.out) << b.out.error().text;
  const auto channels = channels_of(b, 0);
  ASSERT_EQ(channels.size(), 5u);
  // Two units per metre halve the curve, so the first key (1, 2, 3) becomes (0.5, 1, 1.5). The
  // lock keeps x and z at that first key and lets y run on: (4, 5, 6) ends as (0.5, 2.5, 1.5)
  // rather than (2, 2.5, 3).
  const std::vector<double> locked = {0.5, 1, 1.5, 0.5, 2.5, 1.5, 0.5, 4, 1.5};
  const std::vector<double> free = {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5};
  EXPECT_EQ(channels[0].values, locked);
  EXPECT_EQ(channels[1].values, locked);
  EXPECT_EQ(channels[2].values, free);
  EXPECT_EQ(channels[3].values, free);
  // Normalised; the second key turns to the first one's side; an all-zero key stays; the last key is
  // compared with that zero key and so keeps its sign.
  std::vector<double> spin;
  for (double v : channels[4].values) spin.push_back(v);
  EXPECT_EQ(spin, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.6f, 0, -0.8f}));
}

// A bone belongs to the first counting track that names it, and a track for it in a later group is
// ignored even if the first has no curves. Tracks whose name is missing, is not a string or
// matches no bone are skipped without an error.
TEST(Clips, TracksClaimBonesAndAnimationsNeedNamesOnlyWithChannels) {
  const Value skeleton = skeleton_named({"hip", "twin", "twin"});
  const Value move = keys({0}, {1, 1, 1});
  const Value claimed = animation("claimed", 1,
                                  {
                                      group("root", {track("hip", {}), track("twin", {{"PositionCurve", move}})}),
                                      group("root", {track("hip", {{"PositionCurve", move}}), track(nullptr, {}),
                                                     track("nobody", {{"PositionCurve", move}})}),
                                  });
  Value unnamed_track = track("x", {});
  unnamed_track.as_object()->erase("Name");
  const Value nothing =
      animation(nullptr, Value(), {group("root", {track("nobody", {{"PositionCurve", move}}), unnamed_track})});
  const Value twice = animation("twice", 1, {group("root", {track("hip", {{"PositionCurve", move}})})});
  int pulls = 0;
  const Built b = run(skeleton, {claimed, nothing, twice, twice}, &pulls);
  ASSERT_TRUE(b.out) << b.out.error().text;
  // The nameless animation is passed over because it makes no channels, and equal clip names are
  // both kept. The fifth pull is the one that finds the end of the four items.
  EXPECT_EQ(b.out->clips, (std::vector<std::string>{"claimed", "twice", "twice"}));
  EXPECT_EQ(pulls, 5);
  // The first track of hip has no curves but claims it; the twins' track drives the later bone.
  const auto channels = channels_of(b, 0);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].node, 3);

  // "short" gives two numbers to a key that needs three, and an error from the sequence itself
  // comes out with its text unchanged.
  const std::pair<std::expected<Value, Error>, const char*> failures[] = {
      {obj({{"Name", "no groups"}}), "missing TrackGroups array"},
      {animation(nullptr, 1, {group("root", {track("hip", {{"PositionCurve", move}})})}), "missing Name string"},
      {animation("bad", 1, {group("root", {track("hip", {{"PositionCurve", obj({{"CurveData", obj({})}})}})})}),
       "missing curve format header"},
      {animation("short", 1, {group("root", {track("hip", {{"PositionCurve", keys({0}, {1, 2})}})})}),
       "invalid float accessor"},
      {std::unexpected(Error("decode failed")), "decode failed"},
  };
  for (const auto& [item, text] : failures) {
    // Good animations on either side show that one failure ends the whole build instead of being
    // skipped.
    const Built f = run(skeleton, {twice, item, twice});
    ASSERT_FALSE(f.out) << text;
    EXPECT_EQ(f.out.error().text, text);
  }
  // No sequence at all gives no clips and no "animations" array.
  const Built empty = run(skeleton, {});
  ASSERT_TRUE(empty.out);
  EXPECT_TRUE(empty.out->clips.empty());
  // glTF does not allow an empty "animations" array, so the member has to be left out.
  EXPECT_FALSE(empty.doc.as_object()->contains("animations"));
}

}  // namespace
