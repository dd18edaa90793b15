#pragma once
// Bottom-level acceleration structures as shared objects of the renderer that made them, and top-level
// structures that a back-end's own commands build (gpu/backend_access.hpp).
//   auto blas = renderer.create_blas({.label = "mesh 3", .flags = kPreferFastTrace | kAllowCompaction,
//                                     .size = {...}});
//   renderer.build_blases("blas_build_command_encoder", entries);   // one encoder, one build, one submit
//   blas->prepare_compaction();  ... later: if (blas->compaction_ready()) blas = renderer.compact_blas(*blas);
// Dropping the last reference destroys the structure; the renderer counts creations, builds and
// destructions (acceleration_structure_stats), which the Null back-end's tests read. Where the device
// has no acceleration structures (the software path), a structure is a record of its geometry size and
// flags with no device object: its raw handle is none, and the scene's hierarchy is built on the CPU
// (gpu/bvh.hpp). A compaction asked for becomes ready once the work submitted before it has finished.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/types.hpp"

namespace gpu {

namespace AccelerationStructureFlags {
inline constexpr std::uint32_t PreferFastTrace = 1, PreferFastBuild = 2, AllowCompaction = 4, AllowUpdate = 8;
}

// The single triangle geometry of a structure: positions as three 32-bit floats, 32-bit indices.
struct BlasGeometrySize {
  VertexFormat vertex_format = VertexFormat::Float32x3;
  std::uint32_t vertex_count = 0;
  IndexFormat index_format = IndexFormat::Uint32;
  std::uint32_t index_count = 0;
  bool opaque = true;  // the geometry's only flag
  friend bool operator==(const BlasGeometrySize&, const BlasGeometrySize&) = default;
};

struct BlasDesc {
  std::string label;
  std::uint32_t flags = 0;  // AccelerationStructureFlags
  BlasGeometrySize size;
  // Built in full each time (never as an update of the previous build).
  bool prefer_update = false;
};

// Counters of one renderer's structures, shared with the structures so that a destruction is counted
// wherever the last reference goes.
struct AccelerationStructureStats {
  std::atomic<std::uint64_t> created{0}, destroyed{0}, builds{0}, built_entries{0}, compactions{0},
      compaction_requests{0};
};

class Blas {
 public:
  Blas(BlasDesc desc, std::shared_ptr<AccelerationStructureStats> stats, std::optional<std::uint64_t> raw = {});
  ~Blas();
  Blas(const Blas&) = delete;
  Blas& operator=(const Blas&) = delete;

  const BlasDesc& desc() const { return desc_; }
  // The device address that instance records store; none on the software path.
  std::optional<std::uint64_t> raw_handle() const { return raw_; }
  bool built() const { return built_; }
  // For a structure built outside build_blases (by the caller's own commands).
  void mark_as_built() { built_ = true; }

  enum class Compaction : std::uint8_t { NotRequested, Pending, Ready };
  // Asks for the compacted size once; false when the flags do not allow compaction or it was asked.
  bool prepare_compaction();
  Compaction compaction() const { return compaction_; }
  bool compaction_ready() const { return compaction_ == Compaction::Ready; }
  // The renderer's completion of submitted work moves a pending compaction to ready.
  void finish_pending_compaction() {
    if (compaction_ == Compaction::Pending) compaction_ = Compaction::Ready;
  }

 private:
  BlasDesc desc_;
  std::shared_ptr<AccelerationStructureStats> stats_;
  std::optional<std::uint64_t> raw_;
  bool built_ = false;
  Compaction compaction_ = Compaction::NotRequested;
};

using BlasHandle = std::shared_ptr<Blas>;

// One triangle geometry of a build: the size record, the vertex buffer from `first_vertex` with
// records of `vertex_stride` bytes (the position first), and the index buffer from `first_index`.
struct BlasTriangleGeometry {
  BlasGeometrySize size;
  std::uint64_t vertex_buffer = 0;  // BufferId
  std::uint32_t first_vertex = 0;
  std::uint64_t vertex_stride = 0;
  std::optional<std::uint64_t> index_buffer;
  std::optional<std::uint32_t> first_index;
  friend bool operator==(const BlasTriangleGeometry&, const BlasTriangleGeometry&) = default;
};

struct BlasBuildEntry {
  BlasHandle blas;
  std::vector<BlasTriangleGeometry> geometries;
};

class BackendAccess;

struct TlasDesc {
  std::string label;
  std::uint32_t max_instances = 0;
  std::uint32_t flags = AccelerationStructureFlags::PreferFastTrace;
};

// A top-level structure with a device object of a back-end's own, built by commands recorded through
// that back-end's access (gpu/backend_access.hpp). Where the back-end has no acceleration structures
// it holds no device object and is never built; the software path's top level is packed on the CPU
// (gpu/bvh.hpp) instead.
class Tlas {
 public:
  Tlas(TlasDesc desc, std::optional<std::uint64_t> raw, const BackendAccess* owner)
      : desc_(std::move(desc)), raw_(raw), owner_(raw ? owner : nullptr) {}
  Tlas(const Tlas&) = delete;
  Tlas& operator=(const Tlas&) = delete;

  const TlasDesc& desc() const { return desc_; }
  std::optional<std::uint64_t> raw_handle() const { return raw_; }
  // The access whose back-end made the device object; null without one.
  const BackendAccess* owner() const { return owner_; }
  bool built() const { return built_; }
  // Told once a build has been recorded (with no bottom-level structures named), so that binding and
  // tracing the structure count it as built.
  void mark_as_built() { built_ = true; }

 private:
  TlasDesc desc_;
  std::optional<std::uint64_t> raw_;
  const BackendAccess* owner_;
  bool built_ = false;
};

using TlasHandle = std::shared_ptr<Tlas>;

}  // namespace gpu
