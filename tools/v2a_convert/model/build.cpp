// The frame of the unit model build: skeleton nodes, inverse bind matrices and skin, the unit root,
// the loop over parts and attachments with their holder and mesh nodes, and the output.
#include "model/build.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "model/build_steps.hpp"

namespace v2a_convert::model {

using value::Array;
using value::Value;

namespace {

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// The elements of a borrowed "Animations" array, one copy at a time.
class ArraySequence final : public AnimationSequence {
 public:
  // Keeps only a reference, so the array must outlive the sequence. In build it belongs to the
  // caller's value, which lasts through the call.
  explicit ArraySequence(const Array& items) : items_(items) {}
  std::optional<std::expected<Value, Error>> next() override {
    if (next_ == items_.size()) return std::nullopt;
    // Hands out a copy, since the borrowed array is const and the receiver owns each item.
    return items_[next_++];
  }

 private:
  const Array& items_;
  std::size_t next_ = 0;
};

Value numbers(std::span<const double> values) {
  Array out;
  out.reserve(values.size());
  for (double d : values) out.emplace_back(d);
  return Value(std::move(out));
}

// The root node list of the first scene. The pointers on the way are used unchecked, so the
// document must already hold a scene with a "nodes" array.
Value& scene_nodes(gltf::Gltf& g) {
  return g.doc.as_object()->at("scenes").as_array()->front().as_object()->at("nodes");
}

Result<std::size_t> add_node(gltf::Gltf& g, Value node) { return g.add("nodes", std::move(node)); }

// The diagonal of a bone's 3 x 3 scale-shear rows.
Result<std::vector<double>> scale_diagonal(const Value& transform) {
  // Entries off the diagonal are ignored, because the scale of a glTF node has room for three
  // factors only. Rows (2,0,0), (0,3,0), (0,0,4) give 2, 3, 4; row r needs just r + 1 elements.
  const Array* rows = transform["scale_shear"].as_array();
  if (rows == nullptr || rows->size() != 3) return fail("invalid scale shear");
  std::vector<double> out;
  for (std::size_t r = 0; r < 3; ++r) {
    const Array* row = (*rows)[r].as_array();
    if (row == nullptr || row->size() <= r) return fail("invalid scale shear");
    auto d = number((*row)[r]);
    if (!d) return std::unexpected(d.error());
    out.push_back(*d);
  }
  return out;
}

// Bone nodes under the unit root, their parent links, the inverse-bind accessor and the skin.
Result<void> write_skeleton(BuildState& s, const Value& skeleton) {
  // Needs the unit root to be node 0 already and at least one bone. Nodes are all made before any
  // is linked, because a bone may stand before its parent in the list.
  const Array& bones = *s.bones;
  std::vector<double> ibms;
  ibms.reserve(16 * bones.size());
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const Value& bone = bones[i];
    auto bone_name = name(bone, "Name");
    if (!bone_name) return std::unexpected(bone_name.error());
    // When two bones share a name, the later one is found by it.
    s.bone_index[*bone_name] = i;
    if (!has_key(bone, "Transform")) return fail("missing bone transform");
    const Value& transform = bone["Transform"];
    // The bits tell which parts of the transform are present: 1 position, 2 orientation, 4 scale.
    // A part whose bit is clear is left off the node, where glTF then assumes the identity; flags
    // of 5 write translation and scale only.
    const std::uint64_t flags = transform["flags"].as_u64().value_or(0);
    Value node = Value::object();
    node.set("name", *bone_name);
    if (flags & 1) {
      auto position = field_vec(transform, "position", 3);
      if (!position) return std::unexpected(position.error());
      for (double& d : *position) d *= s.scale;
      node.set("translation", numbers(*position));
    }
    if (flags & 2) {
      auto orientation = field_vec(transform, "orientation", 4);
      if (!orientation) return std::unexpected(orientation.error());
      // glTF requires a node's rotation to be a unit quaternion.
      norm(*orientation);
      node.set("rotation", numbers(*orientation));
    }
    if (flags & 4) {
      auto diagonal = scale_diagonal(transform);
      if (!diagonal) return std::unexpected(diagonal.error());
      node.set("scale", numbers(*diagonal));
    }
    auto index = add_node(s.g, std::move(node));
    if (!index) return std::unexpected(index.error());
    // Keeps s.nodes parallel to the bones: element i is the node index of bone i, which the parent
    // links and the joints rely on.
    s.nodes.push_back(*index);
    auto ibm = field_vec(bone, "InverseWorldTransform", 16);
    if (!ibm) return std::unexpected(ibm.error());
    // Elements 12 to 14 are the matrix's translation and must shrink by the same factor as the
    // bone positions, or the skin would no longer fit its skeleton. At 100 units per metre, 250
    // becomes 2.5. The other elements carry no length and stay.
    for (std::size_t k = 12; k < 15; ++k) (*ibm)[k] *= s.scale;
    ibms.insert(ibms.end(), ibm->begin(), ibm->end());
  }
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const std::int64_t parent = bones[i]["ParentIndex"].as_i64().value_or(-1);
    // A bone with no readable parent index counts as a root and hangs under the unit root, node 0.
    if (parent < 0) {
      children(s.g, 0, s.nodes[i]);
      continue;
    }
    if (static_cast<std::uint64_t>(parent) >= bones.size() || static_cast<std::size_t>(parent) == i)
      return fail("invalid bone parent");
    children(s.g, s.nodes[static_cast<std::size_t>(parent)], s.nodes[i]);
  }
  auto ibm_accessor = accessor_f32(s.g, std::span<const double>(ibms), 16, false, std::nullopt);
  if (!ibm_accessor) return std::unexpected(ibm_accessor.error());
  auto skin_name = name(skeleton, "Name");
  if (!skin_name) return std::unexpected(skin_name.error());
  Array joints;
  // glTF pairs joint j with inverse bind matrix j, so the joints must be listed in the bone order
  // in which the matrices were gathered.
  for (std::size_t n : s.nodes) joints.emplace_back(static_cast<std::uint64_t>(n));
  Value skin = Value::object();
  skin.set("name", *skin_name);
  skin.set("joints", Value(std::move(joints)));
  skin.set("inverseBindMatrices", Value(static_cast<std::uint64_t>(*ibm_accessor)));
  skin.set("skeleton", Value(static_cast<std::uint64_t>(s.nodes.front())));
  if (auto added = s.g.add("skins", std::move(skin)); !added) return std::unexpected(added.error());
  return {};
}

// One mesh file on its way through write_source. It borrows its names and tree, and the presence
// of a holder decides between a rigid attachment and a skinned part.
struct Source {
  std::string_view name;
  std::string_view variant;
  const Value* root;
  std::optional<std::size_t> holder;  // attachments only
};

// Converts every mesh of one source; returns the number of mesh nodes made.
Result<std::uint64_t> write_source(BuildState& s, const Source& source) {
  auto meshes = arr(*source.root, "Meshes");
  if (!meshes) return std::unexpected(meshes.error());
  std::uint64_t count = 0;
  for (const Value& mesh : **meshes) {
    auto streams = mesh_vertices(s, mesh, source.holder.has_value());
    if (!streams) return std::unexpected(streams.error());
    // An empty result is no error: the mesh is passed over and not counted. The same holds for the
    // primitives below.
    if (!*streams) continue;
    auto record = mesh_primitives(s, mesh, **streams);
    if (!record) return std::unexpected(record.error());
    if (!*record) continue;
    Value node = Value::object();
    node.set("mesh", Value(static_cast<std::uint64_t>(**record)));
    // An attachment mesh has no skin and moves with the bone that carries its holder. A skinned
    // mesh goes straight into the scene, because glTF places it by its joints and ignores the
    // transform of its own node.
    if (source.holder) {
      node.set("name", (*streams)->name);
      auto index = add_node(s.g, std::move(node));
      if (!index) return std::unexpected(index.error());
      children(s.g, *source.holder, *index);
    } else {
      node.set("name", fmt::format("{}_{}:{}", source.name, source.variant, (*streams)->name));
      // Refers to the skin that write_skeleton added before any source is converted.
      node.set("skin", 0);
      auto index = add_node(s.g, std::move(node));
      if (!index) return std::unexpected(index.error());
      scene_nodes(s.g).push(Value(static_cast<std::uint64_t>(*index)));
    }
    ++count;
  }
  return count;
}

}  // namespace

std::expected<ModelOutput, Error> build(std::string_view unit, const Value& skeleton, std::span<const Part> parts,
                                        const Value* animations, std::array<double, 3> root_scale,
                                        const TexturePng& texture_png) {
  // Stays null when no animations are given, and is passed on as such.
  std::unique_ptr<AnimationSequence> sequence;
  if (animations != nullptr) {
    auto items = arr(*animations, "Animations");
    if (!items) return std::unexpected(items.error());
    sequence = std::make_unique<ArraySequence>(**items);
  }
  return build_stream(unit, skeleton, parts, std::move(sequence), root_scale, texture_png);
}

std::expected<ModelOutput, Error> build_stream(std::string_view unit, const Value& skeleton,
                                               std::span<const Part> parts,
                                               std::unique_ptr<AnimationSequence> animations,
                                               std::array<double, 3> root_scale, const TexturePng& texture_png) {
  return build_stream_attached(unit, skeleton, parts, {}, std::move(animations), root_scale, texture_png);
}

std::expected<ModelOutput, Error> build_stream_attached(
    std::string_view unit, const Value& skeleton, std::span<const Part> parts, std::span<const Attachment> attachments,
    std::unique_ptr<AnimationSequence> animations, std::array<double, 3> root_scale, const TexturePng& texture_png) {
  auto skeletons = arr(skeleton, "Skeletons");
  if (!skeletons) return std::unexpected(skeletons.error());
  // The two checks for emptiness are what permit front() here and in write_skeleton. Only the
  // first skeleton of the file is used.
  if ((*skeletons)->empty()) return fail("no skeleton");
  const Value& first = (*skeletons)->front();
  auto bones = arr(first, "Bones");
  if (!bones) return std::unexpected(bones.error());
  if ((*bones)->empty()) return fail("empty skeleton");

  BuildState s(texture_png);
  s.bones = *bones;
  s.parts = parts;
  const double upm = skeleton["ArtToolInfo"]["UnitsPerMeter"].as_f64().value_or(0);
  // Converts art units to metres: 100 units per metre give 0.01. A missing or non-positive value
  // leaves lengths as they are.
  s.scale = upm > 0 ? 1 / upm : 1;

  Value root = Value::object();
  root.set("name", Value(unit));
  root.set("scale", numbers(root_scale));
  root.set("children", Value::array());
  // Must be the first node added, since the scene list and write_skeleton refer to it as node 0.
  if (auto added = add_node(s.g, std::move(root)); !added) return std::unexpected(added.error());
  scene_nodes(s.g).push(0);
  // Comes before the meshes, because the skin and the bone lookup by name must exist by then.
  if (auto written = write_skeleton(s, first); !written) return std::unexpected(written.error());

  std::uint64_t count = 0;
  for (const Part& p : parts) {
    auto made = write_source(s, {p.part, p.variant, p.root, std::nullopt});
    if (!made) return std::unexpected(made.error());
    count += *made;
  }
  // Attachments of one name share a holder node. The first of them decides its bone and placement,
  // and those of later ones are not read.
  std::unordered_map<std::string, std::size_t> holders;
  for (const Attachment& a : attachments) {
    auto holder = holders.find(a.name);
    if (holder == holders.end()) {
      auto bone = s.bone_index.find(a.bone);
      if (bone == s.bone_index.end()) return fail(fmt::format("attachment bone {} missing", a.bone));
      Value node = Value::object();
      node.set("name", a.name);
      node.set("translation", numbers(a.translation));
      node.set("rotation", numbers(a.rotation));
      node.set("scale", numbers(a.scale));
      node.set("children", Value::array());
      auto index = add_node(s.g, std::move(node));
      if (!index) return std::unexpected(index.error());
      children(s.g, s.nodes[bone->second], *index);
      holder = holders.emplace(a.name, *index).first;
    }
    auto made = write_source(s, {a.name, "", a.root, holder->second});
    if (!made) return std::unexpected(made.error());
    count += *made;
  }
  // Tested before the clips are written, so a unit without meshes fails without an animation being
  // pulled.
  if (count == 0) return fail("no converted meshes");

  auto clips = write_clips(s, animations.get());
  if (!clips) return std::unexpected(clips.error());
  // Frees the sequence and whatever it still holds before the GLB is put together, which keeps the
  // two from taking up memory at once.
  animations.reset();
  // Consumes the glTF state, so nodes, skins and clips must all be in place by now. The bone count
  // below is still valid, as the bones belong to the caller's skeleton.
  auto glb = std::move(s.g).finish();
  if (!glb) return std::unexpected(glb.error());
  return ModelOutput{std::move(*glb), s.bones->size(), count, std::move(*clips), std::move(s.notes)};
}

}  // namespace v2a_convert::model
