#pragma once
// Skinned fixture meshes for the skinning pass's tests and benchmark, built with the engine's mesh
// types: a leg of four joints in a walking pose and a 65-vertex strip of 40 joints, with their proxy
// form, their rest vertices and their pose by the engine's CPU skinning.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/math.hpp"
#include "engine/mesh/mesh.hpp"
#include "engine/mesh/skinning.hpp"
#include "nerith_rt/skin_frame.hpp"

namespace skin_test {

using engine::Mat4;
using engine::Mesh;
using engine::Vec3;
using engine::Vec4;
using nerith_rt::RestVertex;

// A skinned fixture mesh with what its proxy and its rest data are made from.
struct SkinnedFixture {
  Mesh source;  // positions, normals, uvs, tangents, joint indices and weights
  std::vector<std::uint32_t> indices;
};

// A fixture whose source holds these vertex attributes (its indices still to add).
inline SkinnedFixture skinned_source(const std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                                     const std::vector<std::array<float, 2>>& uvs,
                                     const std::vector<std::array<float, 4>>& tangents,
                                     const std::vector<std::array<std::uint16_t, 4>>& joints,
                                     const std::vector<std::array<float, 4>>& weights) {
  SkinnedFixture f;
  f.source.insert_attribute(Mesh::ATTRIBUTE_POSITION, positions);
  f.source.insert_attribute(Mesh::ATTRIBUTE_NORMAL, normals);
  f.source.insert_attribute(Mesh::ATTRIBUTE_UV_0, uvs);
  f.source.insert_attribute(Mesh::ATTRIBUTE_TANGENT, tangents);
  f.source.insert_attribute(Mesh::ATTRIBUTE_JOINT_INDEX, joints);
  f.source.insert_attribute(Mesh::ATTRIBUTE_JOINT_WEIGHT, weights);
  return f;
}

inline Mesh proxy_form(const SkinnedFixture& f) {
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, *f.source.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION));
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, *f.source.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL));
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, *f.source.attribute_values<std::array<float, 2>>(Mesh::ATTRIBUTE_UV_0));
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT,
                     *f.source.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_TANGENT));
  m.insert_indices(engine::Indices::u32(f.indices));
  return m;
}

inline nerith_rt::RestArray rest_of(const SkinnedFixture& f) {
  const auto p = *f.source.attribute_values<Vec3>(Mesh::ATTRIBUTE_POSITION);
  const auto n = *f.source.attribute_values<Vec3>(Mesh::ATTRIBUTE_NORMAL);
  const auto uv = *f.source.attribute_values<std::array<float, 2>>(Mesh::ATTRIBUTE_UV_0);
  const auto t = *f.source.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_TANGENT);
  const auto j = *f.source.attribute_values<std::array<std::uint16_t, 4>>(Mesh::ATTRIBUTE_JOINT_INDEX);
  const auto w = *f.source.attribute_values<std::array<float, 4>>(Mesh::ATTRIBUTE_JOINT_WEIGHT);
  auto out = std::make_shared<std::vector<RestVertex>>(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    RestVertex& r = (*out)[i];
    r = {{p[i].x, p[i].y, p[i].z, 1},
         {n[i].x, n[i].y, n[i].z, 0},
         {t[i][0], t[i][1], t[i][2], t[i][3]},
         {uv[i][0], uv[i][1]},
         {j[i][0] + j[i][1] * 65536u, j[i][2] + j[i][3] * 65536u},
         {w[i][0], w[i][1], w[i][2], w[i][3]}};
  }
  return out;
}

// A leg hanging from the hip at the origin: a tube of rings of vertices (9 of 12 unless asked) down to
// y = -2, bound to
// the pelvis, hip, knee (y = -1) and ankle (y = -1.8) with blends across the joints; the tangents
// alternate their handedness.
inline SkinnedFixture leg(int rings = 9, int segments = 12) {
  std::vector<Vec3> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<float, 4>> tangents, weights;
  std::vector<std::array<std::uint16_t, 4>> joints;
  for (int k = 0; k < rings; ++k) {
    const float y = -0.25f * static_cast<float>(k);
    for (int s = 0; s < segments; ++s) {
      const float a = 2.0f * 3.14159265f * static_cast<float>(s) / segments;
      const float c = std::cos(a), sn = std::sin(a);
      positions.push_back({0.2f * c, y, 0.2f * sn});
      normals.push_back({c, 0, sn});
      uvs.push_back({static_cast<float>(s) / segments, static_cast<float>(k) / (rings - 1)});
      tangents.push_back({-sn, 0, c, s % 2 ? -1.0f : 1.0f});
      // Pelvis 0, hip 1, knee 2, ankle 3.
      if (k == 0) {
        joints.push_back({0, 1, 2, 3}), weights.push_back({0.25f, 0.75f, 0, 0});
      } else if (y > -0.8f) {
        joints.push_back({1, 0, 0, 0}), weights.push_back({1, 0, 0, 0});
      } else if (y > -1.3f) {
        const float b = (y + 0.8f) / -0.5f;  // 0 at -0.8 to 1 at -1.3
        joints.push_back({1, 2, 0, 0}), weights.push_back({1 - b, b, 0, 0});
      } else if (y > -1.7f) {
        joints.push_back({2, 3, 1, 0}), weights.push_back({0.9f, 0.05f, 0.05f, 0});
      } else {
        joints.push_back({3, 2, 0, 0}), weights.push_back({0.7f, 0.3f, 0, 0});
      }
    }
  }
  SkinnedFixture f = skinned_source(positions, normals, uvs, tangents, joints, weights);
  for (std::uint32_t k = 0; k + 1 < static_cast<std::uint32_t>(rings); ++k)
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(segments); ++s) {
      const std::uint32_t a = k * segments + s, b = k * segments + (s + 1) % segments;
      f.indices.insert(f.indices.end(), {a, b + segments, a + segments, a, b, b + segments});
    }
  return f;
}

inline Mat4 affine(Vec3 translation, Vec3 axis, float angle) {
  return Mat4::from_affine(engine::Affine3::from_scale_rotation_translation(
      {1, 1, 1}, engine::Quat::from_axis_angle(axis, angle), translation));
}

// A stride of a walk: the pelvis moved and turned, the hip swung forward, the knee bent back, the foot
// flexed; each joint's world transform times its inverse bind pose.
inline std::vector<Mat4> walking_palette() {
  const Mat4 pelvis = affine({0.3f, 1.0f, 0.5f}, {0, 1, 0}, 0.2f);
  const Mat4 hip = pelvis * affine({0, 0, 0}, {1, 0, 0}, 0.45f);
  const Mat4 knee = hip * affine({0, -1, 0}, {1, 0, 0}, -0.7f);
  const Mat4 ankle = knee * affine({0, -0.8f, 0}, {1, 0, 0}, 0.3f);
  const Mat4 bind_knee = affine({0, -1, 0}, {1, 0, 0}, 0), bind_ankle = affine({0, -1.8f, 0}, {1, 0, 0}, 0);
  const auto inverse = [](const Mat4& m) { return Mat4::from_affine(m.to_affine().inverse()); };
  return {pelvis, hip, knee * inverse(bind_knee), ankle * inverse(bind_ankle)};
}

// 65 vertices on a strip, each bound wholly to one joint: every third to joint 300, which a 40-joint
// job clamps to its last; the others to i mod 40.
inline SkinnedFixture strip65() {
  std::vector<Vec3> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<float, 4>> tangents, weights;
  std::vector<std::array<std::uint16_t, 4>> joints;
  for (std::uint16_t i = 0; i < 65; ++i) {
    positions.push_back({0.1f * static_cast<float>(i / 2), static_cast<float>(i % 2), 0});
    normals.push_back({0, 0, 1});
    uvs.push_back({0.5f, 0.25f});
    tangents.push_back({1, 0, 0, 1});
    joints.push_back({static_cast<std::uint16_t>(i % 3 == 0 ? 300 : i % 40), 0, 0, 0});
    weights.push_back({1, 0, 0, 0});
  }
  SkinnedFixture f = skinned_source(positions, normals, uvs, tangents, joints, weights);
  for (std::uint32_t i = 0; i + 2 < 65; ++i) f.indices.insert(f.indices.end(), {i, i + 1, i + 2});
  return f;
}

inline std::vector<Mat4> strip_palette() {
  std::vector<Mat4> out;
  for (int j = 0; j < 40; ++j)
    out.push_back(affine({0.05f * j, 0.5f, -0.02f * j}, {0, 0, 1}, 0.03f * static_cast<float>(j)));
  out.back() = affine({3, 7, -2}, {0, 1, 0}, 1.2f);  // the last stands out
  // Joint 5 collapses everything to a point: its vertex's normal and tangent fall back to fixed axes.
  out[5].x_axis = out[5].y_axis = out[5].z_axis = Vec4{0, 0, 0, 0};
  out[5].w_axis = Vec4{1, 2, 3, 1};
  return out;
}

// A plain proxy-form mesh of n vertices that no job names.
inline Mesh bystander(std::uint32_t n, float z) {
  std::vector<Vec3> p, nn;
  std::vector<std::array<float, 2>> uv;
  std::vector<std::array<float, 4>> t;
  std::vector<std::uint32_t> idx;
  for (std::uint32_t i = 0; i < n; ++i) {
    p.push_back({static_cast<float>(i), 1.0f + static_cast<float>(i % 2), z});
    nn.push_back({0, 0, 1});
    uv.push_back({0.125f * static_cast<float>(i), 0.75f});
    t.push_back({1, 0, 0, -1});
  }
  for (std::uint32_t i = 0; i + 2 < n; i += 3) idx.insert(idx.end(), {i, i + 1, i + 2});
  Mesh m;
  m.insert_attribute(Mesh::ATTRIBUTE_POSITION, p);
  m.insert_attribute(Mesh::ATTRIBUTE_NORMAL, nn);
  m.insert_attribute(Mesh::ATTRIBUTE_UV_0, uv);
  m.insert_attribute(Mesh::ATTRIBUTE_TANGENT, t);
  m.insert_indices(engine::Indices::u32(idx));
  return m;
}

// The engine's CPU skinning for positions; normals and tangents by the same blended matrix's 3 x 3
// block, normalised.
inline std::vector<std::array<float, 12>> cpu_posed(const SkinnedFixture& f, const std::vector<Mat4>& palette) {
  const auto positions = engine::skinned_positions(f.source, palette);
  const auto rest = rest_of(f);
  std::vector<std::array<float, 12>> out;
  for (std::size_t i = 0; i < rest->size(); ++i) {
    const RestVertex& r = (*rest)[i];
    Mat4 m;
    m.x_axis = m.y_axis = m.z_axis = m.w_axis = Vec4{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t idx = (r.joints[k / 2] >> (16 * (k % 2))) & 0xFFFFu;
      const Mat4& j = palette[std::min<std::size_t>(idx, palette.size() - 1)];
      m.x_axis = m.x_axis + j.x_axis * r.weights[k];
      m.y_axis = m.y_axis + j.y_axis * r.weights[k];
      m.z_axis = m.z_axis + j.z_axis * r.weights[k];
    }
    // A direction that collapses (length at most 1e-6) becomes the fallback axis.
    const auto unit = [&](const float* v, Vec3 fallback) {
      const Vec3 d = (m * Vec4{v[0], v[1], v[2], 0}).truncate();
      return d.length() > 1e-6f ? d * (1.0f / d.length()) : fallback;
    };
    const Vec3 p = (*positions)[i], n = unit(r.normal, {0, 1, 0}), t = unit(r.tangent, {1, 0, 0});
    out.push_back({p.x, p.y, p.z, n.x, n.y, n.z, r.uv[0], r.uv[1], t.x, t.y, t.z, r.tangent[3]});
  }
  return out;
}

}  // namespace skin_test
