/*
 * Builds an Embree scene once from loose triangles and then answers two kinds of query on it: the
 * nearest hit with its normal, and whether a stretch of a ray is blocked. The constructor copies
 * the corners into Embree's buffers and commits them, after which the scene is only read. The
 * device and the scene are owned by the object, which therefore cannot be copied.
 */
#pragma once
// Ray casts through Embree over a list of triangles: the outside reference of the camera collision.
#include <embree3/rtcore.h>

#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace host_test {

class EmbreeScene {
 public:
  explicit EmbreeScene(const std::vector<std::array<float, 9>>& triangles) {
    device_ = rtcNewDevice(nullptr);
    scene_ = rtcNewScene(device_);
    RTCGeometry geometry = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), triangles.size() * 3));
    auto* i = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                             3 * sizeof(unsigned), triangles.size()));
    // Each triangle gets three vertices of its own, so triangle 2 uses vertices 6, 7 and 8.
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      for (int k = 0; k < 9; ++k) v[t * 9 + k] = triangles[t][k];
      for (unsigned k = 0; k < 3; ++k) i[t * 3 + k] = static_cast<unsigned>(t * 3 + k);
    }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene_, geometry);
    // The scene holds its own reference after the attach, so only the local one is given up here.
    // The scene's commit has to follow the attach, as it builds what the rays search.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene_);
  }
  ~EmbreeScene() {
    rtcReleaseScene(scene_);
    rtcReleaseDevice(device_);
  }
  EmbreeScene(const EmbreeScene&) = delete;
  EmbreeScene& operator=(const EmbreeScene&) = delete;

  struct Hit {
    float distance;
    std::array<float, 3> normal;  // unit geometric normal
  };
  // The first hit along the unit direction within `far`.
  std::optional<Hit> cast(std::array<float, 3> origin, std::array<float, 3> direction, float far) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh{};
    rh.ray.org_x = origin[0];
    rh.ray.org_y = origin[1];
    rh.ray.org_z = origin[2];
    rh.ray.dir_x = direction[0];
    rh.ray.dir_y = direction[1];
    rh.ray.dir_z = direction[2];
    rh.ray.tnear = 0;
    rh.ray.tfar = far;
    rh.ray.mask = 0xFFFFFFFFu;
    // A miss leaves this field as it was, so it has to start out invalid for the test after the
    // cast to work.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::nullopt;
    // Embree's geometric normal is not of unit length.
    const float n = std::sqrt(rh.hit.Ng_x * rh.hit.Ng_x + rh.hit.Ng_y * rh.hit.Ng_y + rh.hit.Ng_z * rh.hit.Ng_z);
    return Hit{rh.ray.tfar, {rh.hit.Ng_x / n, rh.hit.Ng_y / n, rh.hit.Ng_z / n}};
  }
  // Whether anything lies along origin + t x direction for t in [near, far] (direction not normalised).
  bool occluded(std::array<float, 3> origin, std::array<float, 3> direction, float near, float far) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay ray{};
    ray.org_x = origin[0];
    ray.org_y = origin[1];
    ray.org_z = origin[2];
    ray.dir_x = direction[0];
    ray.dir_y = direction[1];
    ray.dir_z = direction[2];
    ray.tnear = near;
    ray.tfar = far;
    ray.mask = 0xFFFFFFFFu;
    rtcOccluded1(scene_, &context, &ray);
    // Embree reports a blocked ray by setting its far end to minus infinity.
    return ray.tfar == -std::numeric_limits<float>::infinity();
  }

 private:
  RTCDevice device_ = nullptr;
  RTCScene scene_ = nullptr;
};

}  // namespace host_test
