#pragma once
// Samplers from a plain description.

#include <cstdint>

#include <vulkan/vulkan.h>

namespace gpu {

class Device;

enum class Filter : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
// A comparison sampler (for depth textures) returns how many of its taps pass reference OP stored.
enum class CompareFunction : std::uint8_t { None, Less, LessEqual, Greater, GreaterEqual };

struct SamplerDesc {
  Filter mag = Filter::Nearest, min = Filter::Nearest, mipmap = Filter::Nearest;
  AddressMode address_u = AddressMode::ClampToEdge, address_v = AddressMode::ClampToEdge,
              address_w = AddressMode::ClampToEdge;
  float lod_min = 0.0f, lod_max = 32.0f;
  std::uint16_t anisotropy = 1;
  CompareFunction compare = CompareFunction::None;
  friend bool operator==(const SamplerDesc&, const SamplerDesc&) = default;
};

class Sampler {
 public:
  Sampler(Device& device, const SamplerDesc& desc);
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  VkSampler handle() const { return sampler_; }
  const SamplerDesc& desc() const { return desc_; }

 private:
  Device& device_;
  SamplerDesc desc_;
  VkSampler sampler_ = VK_NULL_HANDLE;
};

}  // namespace gpu
