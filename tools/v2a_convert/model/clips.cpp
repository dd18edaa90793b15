// The clip step of the unit model build: each decoded animation becomes one glTF clip on the bone
// nodes, from the tracks of its "root" group and of the groups of the build's parts. Key times are
// clamped to the clip's duration and keys closer than 1e-6 s to the previous kept key are dropped;
// translations are scaled to metres (root-motion bones keep their first horizontal position) and
// rotations stay in one hemisphere from key to key.
#include <fmt/format.h>

#include <set>

#include "curves/curves.hpp"
#include "model/build_steps.hpp"
#include "text/text.hpp"

namespace v2a_convert::model {

using value::Value;

namespace {

struct Curve {
  const char* member;
  curves::Kind kind;
  const char* path;
  std::uint32_t components;
};

constexpr Curve CURVES[] = {
    {"PositionCurve", curves::Kind::Position, "translation", 3},
    {"OrientationCurve", curves::Kind::Orientation, "rotation", 4},
    {"ScaleShearCurve", curves::Kind::Scale, "scale", 3},
};

bool group_counts(const BuildState& s, const Value& group) {
  const std::string* text = group["Name"].as_string();
  const std::string_view group_name = text != nullptr ? std::string_view(*text) : std::string_view();
  if (group_name == "root") return true;
  for (const Part& p : s.parts) {
    if (group_name == fmt::format("group_{}_{}", p.part, p.variant)) return true;
  }
  return false;
}

// Bones whose horizontal position stays at the first key for the whole clip.
bool root_motion_bone(const BuildState& s, std::size_t bone) {
  const std::string* bone_name = (*s.bones)[bone]["Name"].as_string();
  if (bone_name == nullptr) return false;
  const std::string lower = text::lower(*bone_name);
  return lower == "root" || lower == "translate" || lower == "anim";
}

struct Keys {
  std::vector<double> times;
  std::vector<std::vector<double>> values;
};

Keys filter_keys(const BuildState& s, curves::DecodedCurve& curve, const Curve& c, double duration, bool locked) {
  Keys kept;
  const std::size_t n = std::min(curve.times.size(), curve.values.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double time = std::clamp(curve.times[i], 0.0, duration);
    if (!kept.times.empty() && time - kept.times.back() <= 1e-6) continue;
    std::vector<double>& value = curve.values[i];
    if (c.kind == curves::Kind::Position) {
      for (double& d : value) d *= s.scale;
      // A key shorter than three components is refused by the value accessor; the lock leaves it alone.
      if (locked && !kept.values.empty() && value.size() >= 3 && kept.values.front().size() >= 3) {
        value[0] = kept.values.front()[0];
        value[2] = kept.values.front()[2];
      }
    } else if (c.kind == curves::Kind::Orientation) {
      norm(value);
      if (!kept.values.empty()) {
        const std::vector<double>& last = kept.values.back();
        double dot = 0;
        for (std::size_t k = 0; k < std::min(value.size(), last.size()); ++k) dot += value[k] * last[k];
        if (dot < 0) {
          for (double& d : value) d = -d;
        }
      }
    }
    kept.times.push_back(time);
    kept.values.push_back(std::move(value));
  }
  return kept;
}

// One clip; nothing when no track of the animation yields a channel.
Result<std::optional<std::string>> write_clip(BuildState& s, const Value& animation) {
  const double duration = std::max(animation["Duration"].as_f64().value_or(0), 0.0);
  auto groups = arr(animation, "TrackGroups");
  if (!groups) return std::unexpected(groups.error());
  value::Array samplers, channels;
  std::set<std::size_t> done;
  for (const Value& group : **groups) {
    if (!group_counts(s, group)) continue;
    auto tracks = arr(group, "TransformTracks");
    if (!tracks) return std::unexpected(tracks.error());
    for (const Value& track : **tracks) {
      const std::string* track_name = track["Name"].as_string();
      if (track_name == nullptr) continue;
      const auto bone = s.bone_index.find(*track_name);
      if (bone == s.bone_index.end() || !done.insert(bone->second).second) continue;
      const bool locked = root_motion_bone(s, bone->second);
      for (const Curve& c : CURVES) {
        auto decoded = curves::decode(track[c.member]["CurveData"], c.kind);
        if (!decoded) return std::unexpected(decoded.error());
        if (!*decoded) continue;
        const Keys keys = filter_keys(s, **decoded, c, duration, locked);
        if (keys.times.empty()) continue;
        auto input = accessor_f32(s.g, std::span<const double>(keys.times), 1, true, std::nullopt);
        if (!input) return std::unexpected(input.error());
        auto output =
            accessor_f32(s.g, std::span<const std::vector<double>>(keys.values), c.components, false, std::nullopt);
        if (!output) return std::unexpected(output.error());
        Value sampler = Value::object();
        sampler.set("input", Value(static_cast<std::uint64_t>(*input)));
        sampler.set("output", Value(static_cast<std::uint64_t>(*output)));
        sampler.set("interpolation", "LINEAR");
        Value target = Value::object();
        target.set("node", Value(static_cast<std::uint64_t>(s.nodes[bone->second])));
        target.set("path", c.path);
        Value channel = Value::object();
        channel.set("sampler", Value(static_cast<std::uint64_t>(samplers.size())));
        channel.set("target", std::move(target));
        samplers.push_back(std::move(sampler));
        channels.push_back(std::move(channel));
      }
    }
  }
  if (channels.empty()) return std::nullopt;
  auto clip_name = name(animation, "Name");
  if (!clip_name) return std::unexpected(clip_name.error());
  Value clip = Value::object();
  clip.set("name", *clip_name);
  clip.set("samplers", Value(std::move(samplers)));
  clip.set("channels", Value(std::move(channels)));
  if (auto added = s.g.add("animations", std::move(clip)); !added) return std::unexpected(added.error());
  return std::optional<std::string>(std::move(*clip_name));
}

}  // namespace

Result<std::vector<std::string>> write_clips(BuildState& s, AnimationSequence* animations) {
  std::vector<std::string> clips;
  if (animations == nullptr) return clips;
  while (auto item = animations->next()) {
    if (!*item) return std::unexpected(item->error());
    auto clip = write_clip(s, **item);
    if (!clip) return std::unexpected(clip.error());
    if (*clip) clips.push_back(std::move(**clip));
  }
  return clips;
}

}  // namespace v2a_convert::model
