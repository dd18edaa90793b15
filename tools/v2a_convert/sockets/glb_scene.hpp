// Read-only access to the converter's own GLB files, for the socket detection of environment models:
// the container split into its JSON document and binary chunk, the scene's root nodes, node matrices
// (row-major, points as column vectors), a node's mesh primitives and accessor data (unsigned byte,
// short and int and float; SCALAR and VEC3). Other shapes are refused with a short text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "error.hpp"
#include "value/value.hpp"

namespace v2a_convert::sockets {

template <class T>
using Result = std::expected<T, Error>;

// Row r, column c at [4 * r + c].
using Matrix = std::array<double, 16>;
using Vec3 = std::array<double, 3>;

inline constexpr Matrix IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct GlbDocument {
  value::Value json;
  std::span<const std::uint8_t> bin;  // every byte after the binary chunk's header
};

// Elements of an accessor in stored order, each with 1 (SCALAR) or 3 (VEC3) values.
using AccessorData = std::vector<std::vector<double>>;

// "invalid GLB", "truncated GLB", "invalid GLB JSON: {}", "missing GLB binary chunk".
Result<GlbDocument> parse_glb(std::span<const std::uint8_t> glb);
// "missing nodes", "invalid root node".
Result<std::vector<std::uint64_t>> scene_root_nodes(const value::Value& document);
// "invalid node matrix".
Result<Matrix> node_local_matrix(const value::Value& node);
Matrix mul_matrix(const Matrix& parent, const Matrix& local);
Vec3 transform_point(const Matrix& m, const Vec3& p);
Vec3 read_vec3(const value::Value& v, const Vec3& defaults);
// "missing primitives".
Result<std::vector<const value::Value*>> mesh_primitives(const value::Value& document, const value::Value& node);
// "invalid accessor", "invalid view", "missing component", "unsupported accessor component",
// "unsupported accessor type", "missing count", "accessor overflow", "truncated accessor".
Result<AccessorData> read_accessor(const value::Value& document, std::span<const std::uint8_t> bin,
                                   std::uint64_t accessor);

}  // namespace v2a_convert::sockets
