// Rigid models that ride on a unit's bones: the equipment the caller names (weapons, shields, helmets,
// each "slot:unit path") and the parts of the unit that name another unit. Each request picks a bone by
// its slot (or the part's override bone), reads the attached unit and loads every listed model of its
// parts, all variants, as one attachment record with its offset in metres and its rotation as a
// quaternion. Requests whose unit is not listed, or for which no bone is found, are passed over.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/build.hpp"
#include "storage/asset_access.hpp"
#include "unit_convert/unit_services.hpp"
#include "value/value.hpp"

namespace v2a_convert::unit_convert {

// One wish to attach something: the slot (an equipment entry's text before ':', or the part's name), the
// attached unit's JSON, the bone that overrides the slot's (empty: none), the offset and the holder's name
// (empty: "attach:" and the unit file's name).
struct AttachmentRequest {
  std::string slot;
  std::string unit_path;
  std::string override_bone;
  AttachmentTransform transform;
  std::string name;
  bool operator==(const AttachmentRequest&) const = default;
};

// The requests of the parts that name another unit, in order, then those of the equipment table
// ("slot:unit path") in key order, each with the unit's default transform for its slot; "invalid attachment
// {}" for an equipment value without ':'.
std::expected<std::vector<AttachmentRequest>, Error> attachment_requests(
    const std::map<std::string, AttachmentTransform>& slot_transforms, std::span<const UnitPartRecord> parts,
    const std::map<std::string, std::string>& equipment);

// One attachment with the decoded model it owns; view() lends it to the model build.
struct AttachmentRecord {
  std::string name;
  std::string bone;
  std::unique_ptr<value::Value> root;
  std::array<double, 3> translation{0, 0, 0};
  std::array<double, 4> rotation{0, 0, 0, 1};
  std::array<double, 3> scale{1, 1, 1};
  model::Attachment view() const { return {name, bone, root.get(), translation, rotation, scale}; }
};

// The Hamilton product qz * qy * qx of the half-angle rotations about x, y and z (degrees), as x, y, z, w.
std::array<double, 4> euler_degrees_to_quaternion(double x, double y, double z);

// Requests from the parts first, in order, then from the equipment table in key order. Fails with
// "missing bones" when the skeleton's first entry has no bone array and with "invalid attachment {}"
// for an equipment value without ':' (before any attached unit is read).
std::expected<std::vector<AttachmentRecord>, Error> collect_unit_attachments(
    storage::AssetAccess& access, const std::map<std::string, AttachmentTransform>& slot_transforms,
    std::span<const UnitPartRecord> parts, const value::Value& skeleton, const unit::Listing& listing,
    const std::map<std::string, std::string>& equipment);

}  // namespace v2a_convert::unit_convert
