#pragma once
// Plain types shared by every part of the GPU layer: back-ends, adapter facts, texture and vertex
// formats, texture and buffer usages, and the error every failing call reports.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace gpu {

enum class Backend : std::uint8_t { Vulkan, Null };

// Frames the CPU may record ahead of the GPU; an object destroyed now is released once the frame being
// recorded and the one before it are done.
inline constexpr std::uint32_t kFramesInFlight = 2;

// A set of back-ends.
struct Backends {
  std::uint8_t bits = 0;
  static constexpr Backends vulkan() { return {1}; }
  static constexpr Backends null() { return {2}; }
  static constexpr Backends all() { return {3}; }
  constexpr bool contains(Backend b) const { return (bits & (b == Backend::Vulkan ? 1 : 2)) != 0; }
  constexpr bool empty() const { return bits == 0; }
  friend constexpr Backends operator|(Backends a, Backends b) { return {static_cast<std::uint8_t>(a.bits | b.bits)}; }
  friend constexpr bool operator==(Backends, Backends) = default;
};

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct AdapterInfo {
  std::string name;
  std::string driver;  // the driver's name and, after a space, its information text
  std::uint32_t vendor_id = 0, device_id = 0;
  DeviceType device_type = DeviceType::Other;
  Backend backend = Backend::Null;
  std::string driver_name = {}, driver_info = {};  // the two parts of `driver`, as the device reports them
};

enum class Format : std::uint8_t {
  Rgba8Unorm,
  Rgba8Srgb,
  Bgra8Unorm,
  Bgra8Srgb,
  R8Unorm,
  Rg8Unorm,
  R16Unorm,
  Rgba16Unorm,
  Rgba16Float,
  R32Float,
  Rgba32Float,
  Depth32Float,
  Rg16Float,
  Rg32Float,
  R32Uint,
  Rgba32Uint,
  Bc1RgbaUnorm,
  Bc1RgbaSrgb,
  Bc2RgbaUnorm,
  Bc2RgbaSrgb,
  Bc3RgbaUnorm,
  Bc3RgbaSrgb,
  Bc4RUnorm,
  Bc4RSnorm,
  Bc5RgUnorm,
  Bc5RgSnorm,
  Bc6hRgbUfloat,
  Bc6hRgbSfloat,
  Bc7RgbaUnorm,
  Bc7RgbaSrgb,
};

struct FormatBlock {
  std::uint32_t width = 1, height = 1, bytes = 4;
};
FormatBlock format_block(Format f);
bool is_srgb(Format f);
inline bool is_depth(Format f) { return f == Format::Depth32Float; }

namespace TextureUsage {
inline constexpr std::uint32_t Sampled = 1, RenderTarget = 2, CopySrc = 4, CopyDst = 8, Storage = 16;
}

namespace BufferUsage {
inline constexpr std::uint32_t Vertex = 1, Index = 2, Uniform = 4, Storage = 8, CopySrc = 16, CopyDst = 32;
// Read by acceleration-structure builds. The Vulkan back-end enables no acceleration structures, so it
// asks the device for no usage of its own for this bit.
inline constexpr std::uint32_t AccelerationStructureInput = 64;
// Holds the group counts of indirect dispatches (ComputeDispatch::indirect).
inline constexpr std::uint32_t Indirect = 128;
}

enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

enum class VertexFormat : std::uint8_t {
  Float32,
  Float32x2,
  Float32x3,
  Float32x4,
  Uint32,
  Uint32x2,
  Uint32x3,
  Uint32x4,
  Sint32,
  Sint32x2,
  Sint32x3,
  Sint32x4,
  Uint16x2,
  Uint16x4,
  Unorm16x2,
  Unorm16x4,
  Uint8x4,
  Unorm8x4,
};
constexpr std::uint32_t vertex_format_size(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32:
    case VertexFormat::Uint32:
    case VertexFormat::Sint32:
    case VertexFormat::Uint16x2:
    case VertexFormat::Unorm16x2:
    case VertexFormat::Uint8x4:
    case VertexFormat::Unorm8x4: return 4;
    case VertexFormat::Float32x2:
    case VertexFormat::Uint32x2:
    case VertexFormat::Sint32x2:
    case VertexFormat::Uint16x4:
    case VertexFormat::Unorm16x4: return 8;
    case VertexFormat::Float32x3:
    case VertexFormat::Uint32x3:
    case VertexFormat::Sint32x3: return 12;
    case VertexFormat::Float32x4:
    case VertexFormat::Uint32x4:
    case VertexFormat::Sint32x4: return 16;
  }
  return 4;
}

enum class CullMode : std::uint8_t { None, Front, Back };

// Which fragments the depth test passes, against the depth the target holds (reversed depth, larger is
// nearer): nearer or equal (the usual test), equal only (drawing over a depth prepass of the same
// geometry), or strictly behind (drawn only where something nearer hides the fragment).
enum class DepthCompare : std::uint8_t { NearerOrEqual, Equal, Behind };

enum class ErrorKind : std::uint8_t { Internal, OutOfMemory, Validation, DeviceLost, Unsupported };

struct Error {
  ErrorKind kind = ErrorKind::Internal;
  std::string message;
};

// Thrown inside the Vulkan back-end; the renderer turns it into an Error at its boundary.
struct GpuException : std::runtime_error {
  Error error;
  explicit GpuException(Error e) : std::runtime_error(e.message), error(std::move(e)) {}
};

struct Rect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace gpu
