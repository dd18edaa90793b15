// The node hierarchy of a glTF model and what hangs on it: cameras, lights, skins, and animations with
// the names of the nodes they move.

#include <fmt/format.h>

#include <map>
#include <unordered_set>

#include "engine/gltf/model_parts.hpp"

namespace engine::inline gltf {

namespace {
// An unnamed node gets a name built from its index, so node 7 without a name becomes "GltfNode7".
// Animation paths are built from these names, so a change to the pattern also changes the targets
// that clips are bound to.
std::string node_display_name(const std::string& name, std::uint32_t index) {
  return name.empty() ? fmt::format("GltfNode{}", index) : name;
}
}  // namespace

std::string gltf_node_name(const ParsedGltf& gltf, std::uint32_t node) {
  // An index past the end of the nodes is not an error here: it takes the same path as an unnamed
  // node and gives the generated name.
  return node_display_name(node < gltf.nodes.size() ? gltf.nodes[node].name : std::string(), node);
}
std::string gltf_node_name(const GltfNode& node) { return node_display_name(node.name, node.index); }

namespace detail {

namespace {

// Turns tinygltf's optional arrays of doubles into a Transform. An array of the wrong length,
// which includes an absent one, leaves that part at Transform's default.
Transform node_transform(const tinygltf::Node& n) {
  Transform t;
  // A matrix takes precedence: when all 16 values are there, the translation, rotation and scale
  // arrays are not looked at. The values are in glTF's column order, so n.matrix[12] to
  // n.matrix[14] hold the translation.
  if (n.matrix.size() == 16) {
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(n.matrix[static_cast<std::size_t>(i)]);
    Mat4::from_cols_array(m).to_affine().to_scale_rotation_translation(t.scale, t.rotation, t.translation);
    return t;
  }
  if (n.translation.size() == 3)
    t.translation = {static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                     static_cast<float>(n.translation[2])};
  // glTF stores x, y, z, w. The quaternion is normalised after narrowing to float, since rounding
  // can leave it slightly off unit length.
  if (n.rotation.size() == 4)
    t.rotation = Quat{static_cast<float>(n.rotation[0]), static_cast<float>(n.rotation[1]),
                      static_cast<float>(n.rotation[2]), static_cast<float>(n.rotation[3])}
                     .normalize();
  if (n.scale.size() == 3)
    t.scale = {static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2])};
  return t;
}

}  // namespace

// Appends one GltfCamera for each source camera or fails the whole file, so an index into
// out.cameras is the same as the file's camera index. parse_nodes depends on that when it checks
// and stores camera references.
std::expected<void, std::string> parse_cameras(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t c = 0; c < m.cameras.size(); ++c) {
    const auto& src = m.cameras[c];
    GltfCamera camera;
    camera.name = src.name;
    if (src.type == "perspective") {
      const auto& p = src.perspective;
      // The comparisons are written as !(x > 0) so that NaN is refused along with zero and
      // negatives. A zfar of 0 is let through, as glTF's perspective without a far plane;
      // otherwise it must exceed znear, so znear 0.1 with zfar 0.1 fails.
      if (!(p.yfov > 0) || !(p.znear > 0) || p.zfar < 0 || (p.zfar > 0 && p.zfar <= p.znear))
        return fail(fmt::format("camera {} has an invalid perspective", c));
      camera.perspective = true;
      camera.yfov = static_cast<float>(p.yfov);
      camera.aspect_ratio = static_cast<float>(p.aspectRatio);
      camera.znear = static_cast<float>(p.znear);
      camera.zfar = static_cast<float>(p.zfar);
    } else if (src.type == "orthographic") {
      const auto& o = src.orthographic;
      // Unlike the perspective case, znear may be 0 here, but zfar must lie strictly beyond it. A
      // zero magnification is refused because a projection divides by it.
      if (o.xmag == 0 || o.ymag == 0 || o.znear < 0 || !(o.zfar > o.znear))
        return fail(fmt::format("camera {} has an invalid orthographic projection", c));
      camera.xmag = static_cast<float>(o.xmag);
      camera.ymag = static_cast<float>(o.ymag);
      camera.znear = static_cast<float>(o.znear);
      camera.zfar = static_cast<float>(o.zfar);
    } else {
      return fail(fmt::format("camera {} has the unknown type \"{}\"", c, src.type));
    }
    out.cameras.push_back(std::move(camera));
  }
  return {};
}

// KHR_lights_punctual: the file's lights, which nodes name in their own extension.
std::expected<void, std::string> parse_lights(const tinygltf::Model& m, ParsedGltf& out) {
  // As with cameras, each source light yields one entry or an error, which keeps light indices
  // equal to the file's for parse_nodes.
  for (std::size_t l = 0; l < m.lights.size(); ++l) {
    const auto& src = m.lights[l];
    GltfLight light;
    light.name = src.name;
    if (src.type == "point")
      light.kind = GltfLight::Kind::Point;
    else if (src.type == "spot")
      light.kind = GltfLight::Kind::Spot;
    else if (src.type == "directional")
      light.kind = GltfLight::Kind::Directional;
    else
      return fail(fmt::format("light {} has the unknown type \"{}\"", l, src.type));
    // Three components are taken as linear RGB, as the extension defines them. No components at
    // all keeps GltfLight's default colour, and another length is an error.
    if (src.color.size() == 3) {
      light.color = Color::linear_rgba(static_cast<float>(src.color[0]), static_cast<float>(src.color[1]),
                                       static_cast<float>(src.color[2]));
    } else if (!src.color.empty()) {
      return fail(fmt::format("light {} has a colour of {} components", l, src.color.size()));
    }
    light.intensity = static_cast<float>(src.intensity);
    // A range of 0 keeps GltfLight's default; a negative one gets past this line but is refused by
    // the check below.
    if (src.range > 0) light.range = static_cast<float>(src.range);
    light.inner_cone_angle = static_cast<float>(src.spot.innerConeAngle);
    light.outer_cone_angle = static_cast<float>(src.spot.outerConeAngle);
    // Intensity and angles are tested as the floats that will be stored. Cone angles matter for
    // spot lights alone: inner must be strictly below outer, so 0.3 and 0.5 pass while 0.5 and 0.5
    // fail. The upper bound is pi/2 rounded to float, so a file giving exactly pi/2 still passes
    // after narrowing.
    if (!(light.intensity >= 0) || src.range < 0 ||
        (light.kind == GltfLight::Kind::Spot &&
         !(light.inner_cone_angle >= 0 && light.inner_cone_angle < light.outer_cone_angle &&
           light.outer_cone_angle <= 1.5707964f)))
      return fail(fmt::format("light {} has invalid values", l));
    out.lights.push_back(std::move(light));
  }
  return {};
}

// Must run after parse_cameras and parse_lights, because references to those are checked against
// what they put in out. Meshes and skins are checked against the source model instead, as skins
// are read later. Parents are not stored in glTF, so they are derived here from the child lists.
std::expected<void, std::string> parse_nodes(const tinygltf::Model& m, ParsedGltf& out) {
  const std::size_t count = m.nodes.size();
  // All nodes are created before the loop, since a child may come later in the array than its
  // parent. It also keeps the references n and child valid, because the vector does not grow while
  // they are in use.
  out.nodes.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& src = m.nodes[i];
    auto& n = out.nodes[i];
    n.name = src.name;
    n.transform = node_transform(src);
    // tinygltf uses a negative index for a reference the file does not give, so these fields are
    // left unset in that case.
    if (src.mesh >= 0) {
      if (static_cast<std::size_t>(src.mesh) >= m.meshes.size())
        return fail(fmt::format("node {} names mesh {}, which does not exist", i, src.mesh));
      n.mesh = static_cast<std::uint32_t>(src.mesh);
    }
    if (src.skin >= 0) {
      if (static_cast<std::size_t>(src.skin) >= m.skins.size())
        return fail(fmt::format("node {} names skin {}, which does not exist", i, src.skin));
      n.skin = static_cast<std::uint32_t>(src.skin);
    }
    if (src.camera >= 0) {
      if (static_cast<std::size_t>(src.camera) >= out.cameras.size())
        return fail(fmt::format("node {} names camera {}, which does not exist", i, src.camera));
      n.camera = static_cast<std::uint32_t>(src.camera);
    }
    if (auto ext = src.extensions.find("KHR_lights_punctual"); ext != src.extensions.end()) {
      // Get gives a null value when the key is absent, which IsInt then refuses, so a missing
      // "light" fails in the same way as a bad index.
      const auto& light = ext->second.Get("light");
      if (!light.IsInt() || light.GetNumberAsInt() < 0 ||
          static_cast<std::size_t>(light.GetNumberAsInt()) >= out.lights.size())
        return fail(fmt::format("node {} names a light that does not exist", i));
      n.light = static_cast<std::uint32_t>(light.GetNumberAsInt());
    }
    for (double w : src.weights) n.weights.push_back(static_cast<float>(w));
    for (int c : src.children) {
      if (c < 0 || static_cast<std::size_t>(c) >= count)
        return fail(fmt::format("node {} names child {}, which does not exist", i, c));
      auto& child = out.nodes[static_cast<std::size_t>(c)];
      // A set parent means the child was already listed, either by another node or twice by this
      // one; both fail. With at most one parent each, the nodes can be walked as trees without
      // visiting one twice.
      if (child.parent) return fail(fmt::format("node {} has more than one parent", c));
      child.parent = static_cast<std::uint32_t>(i);
      n.children.push_back(static_cast<std::uint32_t>(c));
    }
  }
  // Every chain of parents must end: a node above itself would make the hierarchy endless.
  for (std::size_t i = 0; i < count; ++i) {
    // A chain without a loop has fewer steps than there are nodes, so exceeding count proves a
    // cycle. With two nodes that are each other's child, count is 2 and the third step fails.
    // mark_animation_targets climbs parents without a limit and relies on this check.
    std::size_t steps = 0;
    for (auto at = out.nodes[i].parent; at; at = out.nodes[*at].parent)
      if (++steps > count) return fail(fmt::format("node {} is its own ancestor", i));
  }
  return {};
}

// Reads each skin's joints with one inverse bind matrix per joint, in the same order, so both
// lists have equal length and share an index.
std::expected<void, std::string> parse_skins(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t s = 0; s < m.skins.size(); ++s) {
    const auto& src = m.skins[s];
    const std::string what = fmt::format("skin {}", s);
    ParsedSkin skin;
    skin.name = src.name;
    if (src.joints.empty()) return fail(what + " has no joints");
    for (int j : src.joints) {
      if (j < 0 || static_cast<std::size_t>(j) >= m.nodes.size())
        return fail(fmt::format("{} names joint {}, which does not exist", what, j));
      skin.joints.push_back(static_cast<std::uint32_t>(j));
    }
    if (src.inverseBindMatrices >= 0) {
      auto data = read_accessor(m, src.inverseBindMatrices, shape(16), false, what + " inverse bind matrices");
      if (!data) return std::unexpected(data.error());
      // More matrices than joints are accepted and the extra ones ignored; fewer would make the
      // loop below read past the data. Each matrix takes 16 floats in column order, so joint 2
      // starts at float 32.
      if (data->count < skin.joints.size())
        return fail(
            fmt::format("{} has {} inverse bind matrices for {} joints", what, data->count, skin.joints.size()));
      for (std::size_t j = 0; j < skin.joints.size(); ++j)
        skin.inverse_bind_matrices.push_back(Mat4::from_cols_array(&data->floats[j * 16]));
    } else {
      // glTF defines absent inverse bind matrices as identity, and filling them in spares users of
      // the skin a special case.
      skin.inverse_bind_matrices.assign(skin.joints.size(), Mat4::identity());
    }
    out.skins.push_back(std::move(skin));
  }
  return {};
}

// Animation roots are the topmost nodes above animated nodes; each node under one is named by the path
// of display names from it.
void mark_animation_targets(const tinygltf::Model& m, ParsedGltf& out) {
  // Collects the root above each channel's node. Channels on "weights" count too, although
  // parse_animations skips them. A bad node index is passed over here, since this step returns no
  // error.
  std::unordered_set<std::uint32_t> roots;
  for (auto& a : m.animations)
    for (auto& c : a.channels) {
      if (c.target_node < 0 || static_cast<std::size_t>(c.target_node) >= out.nodes.size()) continue;
      auto at = static_cast<std::uint32_t>(c.target_node);
      while (out.nodes[at].parent) at = *out.nodes[at].parent;
      roots.insert(at);
    }
  for (std::uint32_t root = 0; root < out.nodes.size(); ++root) {
    // The set serves as a lookup, while the loop goes by node index, so roots are handled in file
    // order and not in hash order.
    if (!roots.count(root)) continue;
    out.nodes[root].is_animation_root = true;
    // Walks the tree with an explicit stack, so a deep hierarchy does not use up the call stack.
    // Each entry carries its full path from the root: a root "Rig" with a child "arm" gives that
    // child the path "Rig", "arm".
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> stack{{root, {gltf_node_name(out, root)}}};
    while (!stack.empty()) {
      auto [node, path] = std::move(stack.back());
      stack.pop_back();
      // Nodes under the root that no channel moves get a target as well. The order of visits has
      // no effect on names, because a child's path is fixed when it is pushed.
      out.nodes[node].target = AnimationTargetId::from_names(path);
      // Children of one name are told apart by their place among their namesakes ("leg", "leg#1" ...),
      // so that a channel moves its own node only; uniquely named nodes keep their plain names.
      std::map<std::string, int> seen;
      for (auto c : out.nodes[node].children) {
        auto child_path = path;
        const std::string name = gltf_node_name(out, c);
        const int before = seen[name]++;
        child_path.push_back(before == 0 ? name : fmt::format("{}#{}", name, before));
        stack.emplace_back(c, std::move(child_path));
      }
    }
  }
}

// Builds one clip per animation, with a curve for each channel that moves a transform. It needs
// the targets set by mark_animation_targets, so that step has to come first.
std::expected<void, std::string> parse_animations(const tinygltf::Model& m, ParsedGltf& out) {
  for (std::size_t a = 0; a < m.animations.size(); ++a) {
    const auto& src = m.animations[a];
    ParsedAnimation anim;
    anim.name = src.name;
    for (std::size_t c = 0; c < src.channels.size(); ++c) {
      const auto& ch = src.channels[c];
      const std::string what = fmt::format("channel {} of animation {}", c, a);
      if (ch.target_path == "weights") continue;  // morph targets are not loaded
      VariableCurve curve;
      // Translation and scale are three-component values; rotation, a quaternion, changes this to
      // four. read_accessor then refuses an output of another shape.
      std::uint32_t values_shape = shape(3);
      if (ch.target_path == "translation") {
        curve.property = AnimatedProperty::Translation;
      } else if (ch.target_path == "rotation") {
        curve.property = AnimatedProperty::Rotation;
        values_shape = shape(4);
      } else if (ch.target_path == "scale") {
        curve.property = AnimatedProperty::Scale;
      } else {
        return fail(fmt::format("{} animates the unknown property \"{}\"", what, ch.target_path));
      }
      if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= out.nodes.size())
        return fail(fmt::format("{} targets node {}, which does not exist", what, ch.target_node));
      if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= src.samplers.size())
        return fail(fmt::format("{} names sampler {}, which does not exist", what, ch.sampler));
      const auto& sampler = src.samplers[static_cast<std::size_t>(ch.sampler)];
      if (sampler.interpolation == "STEP")
        curve.interpolation = Interpolation::Step;
      else if (sampler.interpolation == "CUBICSPLINE")
        curve.interpolation = Interpolation::CubicSpline;
      else if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR")
        curve.interpolation = Interpolation::Linear;
      else
        return fail(fmt::format("{} has the unknown interpolation \"{}\"", what, sampler.interpolation));
      auto times = read_accessor(m, sampler.input, shape(1), false, what + " key times");
      if (!times) return std::unexpected(times.error());
      auto values = read_accessor(m, sampler.output, values_shape, false, what + " values");
      if (!values) return std::unexpected(values.error());
      // Equal neighbouring times are accepted and a step backwards is not: 0, 0.5, 0.5 passes, 0,
      // 0.5, 0.4 fails. Finiteness is tested first because a comparison with NaN is false and
      // would let it through.
      for (std::size_t k = 0; k < times->floats.size(); ++k)
        if (!std::isfinite(times->floats[k]) || (k > 0 && times->floats[k] < times->floats[k - 1]))
          return fail(fmt::format("{} has key times that are not finite and ascending", what));
      curve.times = std::move(times->floats);
      curve.values = std::move(values->floats);
      // The float vectors have been moved into the curve by now, so the message takes the key
      // count from curve.times; values->count is a plain number and outlives the move.
      if (!curve.is_valid())
        return fail(fmt::format("{} has {} values for {} key times", what, values->count, curve.times.size()));
      // Curves are bound to the target id made from the name path and not to the node index.
      const auto& target = out.nodes[static_cast<std::size_t>(ch.target_node)].target;
      if (target) anim.clip.add_curve_to_target(*target, std::move(curve));
    }
    out.animations.push_back(std::move(anim));
  }
  return {};
}

}  // namespace detail

}  // namespace engine::inline gltf
