/*
 * Brings up a Vulkan instance, picks a physical device from it and reads the environment setting
 * that chooses the back-ends. Instance::create checks the extensions, turns on the layer and the
 * messenger where they are wanted and present, and returns an object whose destructor undoes this.
 * The messenger calls debug_callback with pointers into heap blocks which that object owns, so
 * they have to live until the instance is destroyed. choose_adapter ranks the instance's devices,
 * and probe_default_adapter runs the whole path on a temporary instance.
 */
#include "gpu/instance.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "gpu/vk_check.hpp"

namespace gpu {

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Runs inside the Vulkan call that raised the message. `user` is the pair built in
// Instance::create: its first pointer leads to the callback, its second to the counter. The
// counter goes up even when no callback was given, so message_count() also works with validation
// alone.
VKAPI_ATTR VkBool32 VKAPI_CALL debug_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  auto* sink = static_cast<std::pair<MessageCallback*, std::size_t*>*>(user);
  ++*sink->second;
  const auto sev = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)     ? MessageSeverity::Error
                   : (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) ? MessageSeverity::Warning
                                                                                  : MessageSeverity::Info;
  // Calling an empty std::function would throw, hence the test. A missing text becomes "", because
  // a string_view cannot be built from a null pointer.
  if (*sink->first) (*sink->first)(sev, data && data->pMessage ? data->pMessage : "");
  // VK_FALSE lets the Vulkan call that raised the message carry on.
  return VK_FALSE;
}

// Vulkan's two-call pattern: with a null array the first call gives the count, and the second
// fills an array of that size.
bool layer_present(const char* name) {
  std::uint32_t n = 0;
  vkEnumerateInstanceLayerProperties(&n, nullptr);
  std::vector<VkLayerProperties> layers(n);
  vkEnumerateInstanceLayerProperties(&n, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](auto& l) { return std::strcmp(l.layerName, name) == 0; });
}

std::vector<std::string> available_extensions() {
  std::uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> props(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, props.data());
  std::vector<std::string> out;
  for (auto& p : props) out.emplace_back(p.extensionName);
  return out;
}

}  // namespace

std::unique_ptr<Instance> Instance::create(const InstanceDesc& desc) {
  // The constructor is private, so make_unique cannot reach it. Holding the object from the start
  // means that a throw further down runs the destructor on whatever has been made so far.
  std::unique_ptr<Instance> inst(new Instance());
  const auto available = available_extensions();
  auto has = [&](const std::string& e) { return std::find(available.begin(), available.end(), e) != available.end(); };
  std::vector<std::string> exts = desc.extensions;
  for (auto& e : exts)
    if (!has(e)) throw GpuException({ErrorKind::Unsupported, "instance extension not present: " + e});
  // A missing layer is no error: validation stays off, and validation_enabled() reports this
  // outcome instead of the request.
  inst->validation_ = desc.validation && layer_present(kValidationLayer);
  // The messenger is set up only when somebody would use its messages; a missing debug extension
  // is tolerated, unlike one listed in the desc.
  const bool debug_utils = has(VK_EXT_DEBUG_UTILS_EXTENSION_NAME) && (inst->validation_ || desc.on_message);
  if (debug_utils) exts.emplace_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  std::vector<const char*> ext_ptrs;
  // These pointers refer to the strings inside exts, so exts must not grow or change between here
  // and vkCreateInstance.
  for (auto& e : exts) ext_ptrs.push_back(e.c_str());
  std::vector<const char*> layers;
  if (inst->validation_) layers.push_back(kValidationLayer);

  VkApplicationInfo app{};

  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Skarvendel";
  app.pEngineName = "Skarvendel";
  app.apiVersion = VK_API_VERSION_1_3;

  inst->sink_ = std::make_unique<Sink>(Sink{desc.on_message, inst->count_.get()});
  // The messenger's user data must outlive the instance calls; it points into sink_.
  auto* user = new std::pair<MessageCallback*, std::size_t*>(&inst->sink_->fn, inst->count_.get());
  inst->user_.reset(user);

  // Used twice: chained into the instance's create info, and again to create the lasting messenger
  // once the instance exists.
  VkDebugUtilsMessengerCreateInfoEXT dbg{};

  dbg.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  dbg.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  dbg.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  dbg.pfnUserCallback = debug_callback;
  dbg.pUserData = user;

  VkInstanceCreateInfo ci{};

  ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  ci.pApplicationInfo = &app;
  ci.enabledExtensionCount = static_cast<std::uint32_t>(ext_ptrs.size());
  ci.ppEnabledExtensionNames = ext_ptrs.data();
  ci.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  ci.ppEnabledLayerNames = layers.data();
  // Also report what happens while the instance itself is created and destroyed.
  if (debug_utils) ci.pNext = &dbg;
  vk_check(vkCreateInstance(&ci, nullptr, &inst->instance_), "vkCreateInstance");
  // Keeps what was enabled, including the debug extension added above, for has_extension().
  inst->extensions_ = exts;
  if (debug_utils) {
    // Extension functions are fetched at run time through the instance; if the lookup gives null,
    // the instance goes on without a messenger.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(inst->instance_, "vkCreateDebugUtilsMessengerEXT"));
    if (create) vk_check(create(inst->instance_, &dbg, nullptr, &inst->messenger_), "vkCreateDebugUtilsMessengerEXT");
  }
  return inst;
}

// The messenger belongs to the instance and has to go first. The members are freed only after this
// body, so messages raised by vkDestroyInstance still find their callback and counter. Both
// handles may be null when create() threw part way.
Instance::~Instance() {
  if (messenger_) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance_, messenger_, nullptr);
  }
  if (instance_) vkDestroyInstance(instance_, nullptr);
}

bool Instance::has_extension(std::string_view name) const {
  return std::find(extensions_.begin(), extensions_.end(), name) != extensions_.end();
}

std::vector<VkPhysicalDevice> Instance::physical_devices() const {
  std::uint32_t n = 0;
  vkEnumeratePhysicalDevices(instance_, &n, nullptr);
  std::vector<VkPhysicalDevice> out(n);
  vkEnumeratePhysicalDevices(instance_, &n, out.data());
  // The second call may write fewer devices than the first one counted; this cuts off the unused
  // null handles.
  out.resize(n);
  return out;
}

AdapterInfo describe_adapter(VkPhysicalDevice device) {
  VkPhysicalDeviceDriverProperties driver{};
  driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
  VkPhysicalDeviceProperties2 props{};
  props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  // Chaining the driver struct makes the one call below fill both structs.
  props.pNext = &driver;
  vkGetPhysicalDeviceProperties2(device, &props);
  AdapterInfo info;
  info.name = props.properties.deviceName;
  info.driver_name = driver.driverName;
  info.driver_info = driver.driverInfo;
  info.driver = info.driver_name;
  // Gives "name info" when the driver reports extra text and just "name" otherwise, with no
  // trailing space.
  if (!info.driver_info.empty()) info.driver += " " + info.driver_info;
  info.vendor_id = props.properties.vendorID;
  info.device_id = props.properties.deviceID;
  info.backend = Backend::Vulkan;
  switch (props.properties.deviceType) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: info.device_type = DeviceType::IntegratedGpu; break;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: info.device_type = DeviceType::DiscreteGpu; break;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: info.device_type = DeviceType::VirtualGpu; break;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: info.device_type = DeviceType::Cpu; break;
    default: info.device_type = DeviceType::Other; break;
  }
  return info;
}

// The preference only swaps discrete and integrated devices; the ranks of the others are fixed.
int adapter_rank(DeviceType t, PowerPreference preference) {
  switch (t) {
    case DeviceType::DiscreteGpu: return preference == PowerPreference::LowPower ? 1 : 0;
    case DeviceType::IntegratedGpu: return preference == PowerPreference::LowPower ? 0 : 1;
    case DeviceType::VirtualGpu: return 2;
    case DeviceType::Cpu: return 3;
    default: return 4;
  }
}

std::optional<Adapter> choose_adapter(const Instance& instance, PowerPreference preference) {
  auto rank = [&](DeviceType t) { return adapter_rank(t, preference); };
  std::optional<Adapter> best;
  for (auto pd : instance.physical_devices()) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(pd, &p);
    // Comes before describe_adapter, which relies on the driver properties struct that is core
    // from Vulkan 1.2 on.
    if (p.apiVersion < VK_API_VERSION_1_3) continue;
    Adapter a{pd, describe_adapter(pd), p.apiVersion};
    // The strict comparison keeps the first of two equal devices. Without LowPower, an integrated
    // device (1) followed by a discrete one (0) is replaced; a second discrete one is not.
    if (!best || rank(a.info.device_type) < rank(best->info.device_type)) best = a;
  }
  return best;
}

// Splits at commas, ignoring case and white space, so " Vulkan , NULL" gives both back-ends. One
// unknown word rejects the whole list.
std::optional<Backends> parse_backends(std::string_view text) {
  Backends out;
  std::size_t start = 0;
  // The <= lets an empty last piece be seen: in "vulkan," start reaches 7, the size, and the empty
  // word is refused. An empty text fails in the same way, while "vulkan" ends with start at 7,
  // past its size of 6.
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string word;
    // The casts matter: isspace and tolower are undefined for negative char values.
    for (char c : text.substr(start, end - start))
      if (!std::isspace(static_cast<unsigned char>(c)))
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "vulkan")
      out = out | Backends::vulkan();
    else if (word == "null")
      out = out | Backends::null();
    else if (word == "all")
      out = out | Backends::all();
    else
      return std::nullopt;
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Backends> backend_override_from_env() {
  const char* v = std::getenv("SKARVENDEL_GPU_BACKEND");
  if (!v || !*v) return std::nullopt;
  return parse_backends(v);
}

// Repeats the test of backend_override_from_env(), so a warning appears just when a non-empty
// value was turned down there.
std::optional<std::string> backend_override_warning() {
  const char* v = std::getenv("SKARVENDEL_GPU_BACKEND");
  if (!v || !*v || parse_backends(v)) return std::nullopt;
  return "SKARVENDEL_GPU_BACKEND=\"" + std::string(v) +
         "\" names no GPU back-end and is ignored; accepted values: vulkan, null, all, or a comma-separated list of "
         "them";
}

// Tries Vulkan first and falls back to the null adapter if that is allowed too. A GpuException,
// such as a failed instance creation, counts as having no Vulkan adapter.
std::optional<AdapterInfo> probe_default_adapter(Backends backends, PowerPreference preference) {
  if (backends.contains(Backend::Vulkan)) {
    try {
      auto inst = Instance::create({});
      // Only the description is returned: the device handle stops being valid when inst is
      // destroyed on leaving this block.
      if (auto a = choose_adapter(*inst, preference)) return a->info;
    } catch (const GpuException&) {}
  }
  if (backends.contains(Backend::Null)) return AdapterInfo{"Null", "null", 0, 0, DeviceType::Other, Backend::Null};
  return std::nullopt;
}

}  // namespace gpu
