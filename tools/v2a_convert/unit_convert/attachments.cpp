/*
 * Gathers the models that hang from a unit's bones, both those its parts declare and those the
 * caller equips. attachment_requests merges the two sources into one list, parts first;
 * collect_unit_attachments then finds a bone for each request, parses the attached unit and loads
 * its level 0 models into records with a converted transform. Unlisted files and requests without
 * a matching bone are skipped, whereas malformed equipment text and read failures end the whole
 * collection.
 */
#include "unit_convert/attachments.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <set>

#include "unit_convert/unit_convert.hpp"

namespace v2a_convert::unit_convert {
namespace {

using value::Value;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// The unit's default transform for an equipment slot is kept under the attach point's own name.
std::string transform_key(const std::string& slot) {
  if (slot == "lhand") return "lefthand";
  if (slot == "rhand") return "righthand";
  return slot;
}

// Candidates stand in order of preference. An override bone stands alone, so if the skeleton lacks
// it the attachment is dropped instead of moving to a slot bone. Any slot not named here, even an
// empty one, goes to the right hand.
std::vector<std::string> bones_for(const AttachmentRequest& r) {
  if (!r.override_bone.empty()) return {r.override_bone};
  if (r.slot == "head") return {"head_attach", "C_head", "head"};
  if (r.slot == "shield") return {"shield_attach", "L_weapon_attach"};
  if (r.slot.starts_with("lhand")) return {"L_weapon_attach"};
  return {"R_weapon_attach"};
}

// "attach:" and the last path segment without any trailing ".json".
std::string derived_name(std::string_view path) {
  std::string_view segment = path.substr(path.rfind('/') + 1);
  while (segment.ends_with(".json")) segment.remove_suffix(5);
  return fmt::format("attach:{}", segment);
}

using Quaternion = std::array<double, 4>;  // x, y, z, w

// The product a*b applies b first and then a, so swapping the arguments changes the rotation.
Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

}  // namespace

std::array<double, 4> euler_degrees_to_quaternion(double x, double y, double z) {
  // Dividing by 360 instead of 180 gives the half angle in radians that a quaternion needs: x = 90
  // gives pi/4, hence (0.707, 0, 0, 0.707) when y and z are 0.
  const double a = x * std::numbers::pi / 360, b = y * std::numbers::pi / 360, c = z * std::numbers::pi / 360;
  const Quaternion qx{std::sin(a), 0, 0, std::cos(a)};
  const Quaternion qy{0, std::sin(b), 0, std::cos(b)};
  const Quaternion qz{0, 0, std::sin(c), std::cos(c)};
  // Rotates about x first, then y, then z, all about the fixed axes.
  return hamilton(hamilton(qz, qy), qx);
}

std::expected<std::vector<AttachmentRequest>, Error> attachment_requests(
    const std::map<std::string, AttachmentTransform>& slot_transforms, std::span<const UnitPartRecord> parts,
    const std::map<std::string, std::string>& equipment) {
  std::vector<AttachmentRequest> requests;
  for (const UnitPartRecord& part : parts) {
    if (!part.attachment) continue;
    // The empty name is a marker: collect_unit_attachments replaces it with one derived from the
    // file path.
    requests.push_back(
        {part.part, part.attachment->file, part.attachment->override_bone, part.attachment->transform, ""});
  }
  for (const auto& [key, entry] : equipment) {
    // Splits at the first colon, so "rhand:units/sword.json" gives slot "rhand" and the path;
    // further colons stay in the path. One entry without a colon fails the whole list.
    const auto colon = entry.find(':');
    if (colon == std::string::npos) return fail(fmt::format("invalid attachment {}", entry));
    AttachmentRequest r{entry.substr(0, colon), entry.substr(colon + 1), "", {}, fmt::format("attach:{}", key)};
    // Without an entry for the slot the request keeps its default-constructed transform.
    if (auto t = slot_transforms.find(transform_key(r.slot)); t != slot_transforms.end()) r.transform = t->second;
    requests.push_back(std::move(r));
  }
  return requests;
}

std::expected<std::vector<AttachmentRecord>, Error> collect_unit_attachments(
    storage::AssetAccess& access, const std::map<std::string, AttachmentTransform>& slot_transforms,
    std::span<const UnitPartRecord> parts, const Value& skeleton, const unit::Listing& listing,
    const std::map<std::string, std::string>& equipment) {
  // Only the first skeleton is consulted, and missing bones are an error even when nothing is to
  // be attached.
  const value::Array* skeletons = skeleton["Skeletons"].as_array();
  const value::Array* bones =
      skeletons != nullptr && !skeletons->empty() ? skeletons->front()["Bones"].as_array() : nullptr;
  if (bones == nullptr) return fail("missing bones");
  std::set<std::string, std::less<>> bone_names;
  for (const Value& bone : *bones) {
    if (const std::string* name = bone["Name"].as_string()) bone_names.insert(*name);
  }
  // A missing, zero or negative value gives a divisor of 1, which leaves translations as they are
  // and avoids dividing by zero. With 100 units per meter a translation of 25 becomes 0.25;
  // rotation and scale are not divided.
  const double upm = skeleton["ArtToolInfo"]["UnitsPerMeter"].as_f64().value_or(0);
  const double length_scale = upm > 0 ? upm : 1.0;

  auto requests = attachment_requests(slot_transforms, parts, equipment);
  if (!requests) return std::unexpected(requests.error());

  std::vector<AttachmentRecord> out;
  for (const AttachmentRequest& r : *requests) {
    if (!unit::listing_contains(listing, r.unit_path)) continue;
    std::string bone;
    for (const std::string& candidate : bones_for(r)) {
      if (bone_names.contains(candidate)) {
        bone = candidate;
        break;
      }
    }
    if (bone.empty()) continue;
    auto attached = parse_unit(r.unit_path, access, listing);
    if (!attached) return std::unexpected(attached.error());
    const std::string name = r.name.empty() ? derived_name(r.unit_path) : r.name;
    // One request can yield several records, one for each loadable model, all sharing its name,
    // bone and transform.
    for (const UnitPartRecord& part : attached->parts) {
      if (!part.model) continue;
      const std::string path = resolve_lod_path(*part.model, 0, listing);
      // The resolved path is checked again so that a model absent from storage is skipped instead
      // of failing the load.
      if (!unit::listing_contains(listing, path)) continue;
      auto root = load_granny_root(access, path);
      if (!root) return std::unexpected(root.error());
      const unit::Vec3& t = r.transform.translation;
      const unit::Vec3& angles = r.transform.rotation;
      // The record takes ownership of the loaded tree, which is moved to the heap and not copied.
      out.push_back({name,
                     bone,
                     std::make_unique<Value>(std::move(*root)),
                     {t[0] / length_scale, t[1] / length_scale, t[2] / length_scale},
                     euler_degrees_to_quaternion(angles[0], angles[1], angles[2]),
                     r.transform.scale});
    }
  }
  return out;
}

}  // namespace v2a_convert::unit_convert
