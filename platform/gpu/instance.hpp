#pragma once
// The Vulkan instance and adapter choice.
//   Instance::create({.validation = true, .on_message = fn}) enables the validation layers when present
//   and routes every warning or error they report to on_message.
//   choose_adapter(instance, preference) picks a physical device: high performance prefers discrete,
//   then integrated, virtual and CPU devices; low power prefers integrated first. Ties keep the
//   driver's order.
//   backend_override_from_env() reads SKARVENDEL_GPU_BACKEND ("vulkan", "null", "all", or a
//   comma list); probe_default_adapter() tells which adapter a renderer with those settings would use.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/types.hpp"

namespace gpu {

enum class MessageSeverity : std::uint8_t { Info, Warning, Error };
using MessageCallback = std::function<void(MessageSeverity, std::string_view)>;

struct InstanceDesc {
  bool validation = false;
  // Instance extensions the surface needs (from the window system); may be empty for offscreen use.
  std::vector<std::string> extensions;
  MessageCallback on_message;
};

class Instance {
 public:
  static std::unique_ptr<Instance> create(const InstanceDesc& desc);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  VkInstance handle() const { return instance_; }
  bool validation_enabled() const { return validation_; }
  bool has_extension(std::string_view name) const;
  std::vector<VkPhysicalDevice> physical_devices() const;
  // Messages seen by the debug messenger (warnings and errors).
  std::size_t message_count() const { return *count_; }

 private:
  Instance() = default;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  bool validation_ = false;
  std::vector<std::string> extensions_;
  struct Sink {
    MessageCallback fn;
    std::size_t* count;
  };
  std::unique_ptr<std::size_t> count_ = std::make_unique<std::size_t>(0);
  std::unique_ptr<Sink> sink_;
  std::unique_ptr<std::pair<MessageCallback*, std::size_t*>> user_;
};

struct Adapter {
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  AdapterInfo info;
  std::uint32_t api_version = 0;
};

AdapterInfo describe_adapter(VkPhysicalDevice device);
// Lower is preferred for the power preference.
int adapter_rank(DeviceType type, PowerPreference preference);
// The adapter for the preference, or none when the instance has no device with Vulkan 1.3.
std::optional<Adapter> choose_adapter(const Instance& instance, PowerPreference preference);

// Parses a back-end list ("vulkan", "null", "all", "vulkan,null"); none for an empty or unknown text.
std::optional<Backends> parse_backends(std::string_view text);
std::optional<Backends> backend_override_from_env();
// The warning to log when SKARVENDEL_GPU_BACKEND is set but names no back-end (it is then ignored): the
// value and the accepted ones; none when it is unset, empty or valid.
std::optional<std::string> backend_override_warning();
std::optional<AdapterInfo> probe_default_adapter(Backends backends, PowerPreference preference);

}  // namespace gpu
