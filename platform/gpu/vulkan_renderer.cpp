// The Vulkan back-end of Renderer: device, allocator, textures, samplers, descriptor sets, the quad
// pipelines per target format and fragment shader, swapchains, and one synchronous submission per frame.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "gpu/allocator.hpp"
#include "gpu/buffer.hpp"
#include "gpu/command.hpp"
#include "gpu/descriptor.hpp"
#include "gpu/device.hpp"
#include "gpu/image.hpp"
#include "gpu/instance.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/readback.hpp"
#include "gpu/renderer.hpp"
#include "gpu/sampler.hpp"
#include "gpu/shader.hpp"
#include "gpu/swapchain.hpp"
#include "gpu/vk_check.hpp"

namespace gpu {

namespace {

constexpr const char* kQuadVertex = "embedded://gpu/shaders/quad.vert";
constexpr const char* kQuadFragment = "embedded://gpu/shaders/quad.frag";

struct QuadPush {
  float rect[4];
  float uv[4];
  float color[4];
  float size[4];
  float params[16];
};

template <class F>
auto guarded(F&& fn) -> std::expected<decltype(fn()), Error> {
  try {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (const GpuException& e) {
    return std::unexpected(e.error);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{ErrorKind::OutOfMemory, "host memory exhausted"});
  }
}

class VulkanRenderer final : public Renderer {
 public:
  explicit VulkanRenderer(const RendererDesc& desc) {
    InstanceDesc idesc;
    idesc.validation = desc.validation;
    idesc.on_message = desc.on_message;
    idesc.extensions = surface_instance_extensions();
    instance_ = Instance::create(idesc);
    auto adapter = choose_adapter(*instance_, desc.power_preference);
    if (!adapter) throw GpuException({ErrorKind::Unsupported, "no Vulkan 1.3 adapter"});
    device_ = Device::create(*instance_, *adapter, instance_->has_extension("VK_KHR_surface"));
    allocator_ = std::make_unique<Allocator>(*device_);
    layout_ = std::make_unique<DescriptorSetLayout>(*device_, std::vector<Binding>{{0, BindingKind::SampledImage, VK_SHADER_STAGE_FRAGMENT_BIT}});
    pool_ = std::make_unique<DescriptorPool>(*device_);
    frame_ = std::make_unique<FrameCommands>(device_->handle(), device_->command_pool());
    shaders_ = std::make_unique<ShaderCache>(ShaderRegistry::global());
    white_ = std::make_unique<Texture>(*device_, *allocator_, TextureDesc{1, 1, 1, Format::Rgba8Unorm, TextureUsage::Sampled | TextureUsage::CopyDst});
    const std::uint8_t white[4] = {255, 255, 255, 255};
    white_->upload(0, {0, 0, 1, 1}, white);
  }

  ~VulkanRenderer() override {
    if (device_) device_->wait_idle();
    frame_.reset();
    surfaces_.clear();
    pipelines_.clear();
    sets_.clear();
    pool_.reset();
    layout_.reset();
    samplers_.clear();
    textures_.clear();
    white_.reset();
    allocator_.reset();
    device_.reset();
    instance_.reset();
  }

  Backend backend() const override { return Backend::Vulkan; }
  const AdapterInfo& adapter() const override { return device_->info(); }
  bool validation_enabled() const override { return instance_->validation_enabled(); }

  std::expected<TextureId, Error> create_texture(const TextureDesc& desc) override {
    return guarded([&] {
      VkFormatFeatureFlags need = 0;
      if (desc.usage & TextureUsage::Sampled) need |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
      if (desc.usage & TextureUsage::RenderTarget)
        need |= desc.format == Format::Depth32Float ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                    : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
      if (!device_->supports_format(desc.format, need))
        throw GpuException({ErrorKind::Unsupported, "texture format not supported for that use by this adapter"});
      const auto id = next_++;
      textures_.emplace(id, std::make_unique<Texture>(*device_, *allocator_, desc));
      return id;
    });
  }

  void destroy_texture(TextureId id) override {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    device_->wait_idle();
    for (auto s = sets_.begin(); s != sets_.end();) {
      if (s->first.first == id) {
        s = sets_.erase(s);
        ++dead_sets_;
      } else {
        ++s;
      }
    }
    textures_.erase(it);
    // Sets of destroyed textures go back to the pool in bulk; live ones are made again when next used.
    if (dead_sets_ >= 256) {
      pool_->reset();
      sets_.clear();
      dead_sets_ = 0;
    }
  }

  std::expected<void, Error> write_texture(TextureId id, std::uint32_t level, const Rect& rect,
                                           std::span<const std::uint8_t> texels) override {
    return guarded([&] {
      frame_->wait();
      texture(id).upload(level, rect, texels);
    });
  }

  std::expected<std::vector<std::uint8_t>, Error> read_texture(TextureId id) override {
    return guarded([&] {
      frame_->wait();
      return gpu::read_texture(*device_, *allocator_, texture(id));
    });
  }

  std::expected<SurfaceId, Error> create_surface(void* sdl_window, std::uint32_t width, std::uint32_t height) override {
    return guarded([&] {
      if (!instance_->has_extension("VK_KHR_surface")) throw GpuException({ErrorKind::Unsupported, "no surface extensions"});
      VkSurfaceKHR surface = create_sdl_surface(instance_->handle(), sdl_window);
      std::unique_ptr<Swapchain> sc;
      try {
        sc = std::make_unique<Swapchain>(*device_, surface, width, height);
      } catch (...) {
        vkDestroySurfaceKHR(instance_->handle(), surface, nullptr);
        throw;
      }
      const auto id = next_++;
      surfaces_[id] = Surface{std::move(sc), 0};
      return id;
    });
  }

  void resize_surface(SurfaceId id, std::uint32_t width, std::uint32_t height) override {
    if (auto it = surfaces_.find(id); it != surfaces_.end()) {
      frame_->wait();
      it->second.swapchain->resize(width, height);
    }
  }

  void destroy_surface(SurfaceId id) override {
    frame_->wait();
    surfaces_.erase(id);
  }

  std::uint64_t presented(SurfaceId id) const override {
    auto it = surfaces_.find(id);
    return it == surfaces_.end() ? 0 : it->second.presented;
  }

  MemoryReport memory() const override { return {allocator_->reserved_bytes(), allocator_->used_bytes()}; }

  std::expected<FrameResult, Error> render_frame(std::span<const RenderPass> passes,
                                                 std::span<const PassTarget> captures) override {
    return guarded([&] { return frame(passes, captures); });
  }

 private:
  struct Surface {
    std::unique_ptr<Swapchain> swapchain;
    std::uint64_t presented = 0;
  };
  struct Acquired {
    Swapchain* swapchain;
    Swapchain::Frame frame;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  };

  Texture& texture(TextureId id) {
    auto it = textures_.find(id);
    if (it == textures_.end()) throw GpuException({ErrorKind::Internal, "no such texture"});
    return *it->second;
  }

  Sampler& sampler(const SamplerDesc& d) {
    for (auto& s : samplers_)
      if (s->desc() == d) return *s;
    samplers_.push_back(std::make_unique<Sampler>(*device_, d));
    return *samplers_.back();
  }

  std::uint32_t sampler_index(const SamplerDesc& d) {
    auto& s = sampler(d);
    for (std::uint32_t i = 0; i < samplers_.size(); ++i)
      if (samplers_[i].get() == &s) return i;
    return 0;
  }

  VkDescriptorSet set_for(TextureId id, const SamplerDesc& sd) {
    const auto key = std::make_pair(id, sampler_index(sd));
    if (auto it = sets_.find(key); it != sets_.end()) return it->second;
    Texture& t = id ? texture(id) : *white_;
    VkDescriptorSet set = pool_->allocate(*layout_);
    write_image(*device_, set, 0, t.view(), sampler(sd).handle());
    sets_[key] = set;
    return set;
  }

  // The quad pipeline of a target format with the plain fragment shader (empty path) or a material's.
  // A material shader that does not compile goes into the frame's problems once, and its quads are
  // left out (null).
  GraphicsPipeline* pipeline(Format f, const std::string& fragment = {}) {
    const auto key = std::make_pair(f, fragment);
    if (auto it = pipelines_.find(key); it != pipelines_.end()) return it->second.get();
    if (failed_fragments_.count(fragment)) return nullptr;
    auto vs = shaders_->get(kQuadVertex, ShaderStage::Vertex);
    if (!vs) throw GpuException({ErrorKind::Internal, vs.error()});
    auto fs = shaders_->get(fragment.empty() ? kQuadFragment : fragment, ShaderStage::Fragment);
    if (!fs) {
      if (fragment.empty()) throw GpuException({ErrorKind::Internal, fs.error()});
      failed_fragments_.insert(fragment);
      problems_.push_back({ErrorKind::Internal, "interface material shader " + fragment + ": " + fs.error()});
      return nullptr;
    }
    GraphicsPipelineDesc d;
    d.vertex = *vs;
    d.fragment = *fs;
    d.set_layouts = {layout_.get()};
    d.push_constant_bytes = sizeof(QuadPush);
    d.color_format = f;
    auto p = std::make_unique<GraphicsPipeline>(*device_, d);
    return pipelines_.emplace(key, std::move(p)).first->second.get();
  }

  FrameResult frame(std::span<const RenderPass> passes, std::span<const PassTarget> captures) {
    // Everything is created before recording, so that a failure leaves no half-recorded buffer.
    for (auto& p : passes) {
      if (p.target.texture) {
        auto& t = texture(p.target.texture);
        if (!(t.desc().usage & TextureUsage::RenderTarget)) throw GpuException({ErrorKind::Internal, "pass target lacks render-target use"});
        for (std::size_t i = 0; i < p.quads.size(); ++i)
          if (i == 0 || p.quads[i].fragment_shader != p.quads[i - 1].fragment_shader) pipeline(t.desc().format, p.quads[i].fragment_shader);
      }
      for (auto& q : p.quads) set_for(q.texture, q.sampler);
    }
    frame_->wait();
    std::map<SurfaceId, Acquired> acquired;
    for (auto& p : passes) {
      if (!p.target.surface || acquired.count(p.target.surface)) continue;
      auto it = surfaces_.find(p.target.surface);
      if (it == surfaces_.end()) continue;
      if (auto f = it->second.swapchain->acquire()) {
        for (std::size_t i = 0; i < p.quads.size(); ++i)
          if (i == 0 || p.quads[i].fragment_shader != p.quads[i - 1].fragment_shader)
            pipeline(it->second.swapchain->format(), p.quads[i].fragment_shader);
        acquired.emplace(p.target.surface, Acquired{it->second.swapchain.get(), *f});
      }
    }

    VkCommandBuffer cb = frame_->begin();
    for (auto& p : passes) {
      VkImageView view = VK_NULL_HANDLE;
      VkExtent2D extent{};
      Format format{};
      if (p.target.texture) {
        auto& t = texture(p.target.texture);
        t.transition(cb, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        view = t.view();
        extent = {t.desc().width, t.desc().height};
        format = t.desc().format;
      } else {
        auto it = acquired.find(p.target.surface);
        if (it == acquired.end()) continue;
        auto& a = it->second;
        if (a.layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
          // The acquire semaphore is waited on at colour output, so the transition waits there too.
          VkImageMemoryBarrier b{};
          b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
          b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
          b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
          b.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
          b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
          b.image = a.frame.image;
          b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
          vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                               0, 0, nullptr, 0, nullptr, 1, &b);
          a.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        }
        view = a.frame.view;
        extent = a.swapchain->extent();
        format = a.swapchain->format();
      }
      begin_color_pass(cb, view, extent, p.clear);
      if (!p.quads.empty()) {
        const float w = static_cast<float>(extent.width), h = static_cast<float>(extent.height);
        GraphicsPipeline* pl = nullptr;
        const std::string* shader = nullptr;
        for (auto& q : p.quads) {
          if (!shader || *shader != q.fragment_shader) {
            shader = &q.fragment_shader;
            pl = pipeline(format, q.fragment_shader);
            if (pl) vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->handle());
          }
          if (!pl) continue;
          VkDescriptorSet set = set_for(q.texture, q.sampler);
          vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pl->layout(), 0, 1, &set, 0, nullptr);
          const float qw = q.x1 - q.x0, qh = q.y1 - q.y0;
          QuadPush push{{q.x0 / w * 2 - 1, q.y0 / h * 2 - 1, q.x1 / w * 2 - 1, q.y1 / h * 2 - 1},
                        {q.u0, q.v0, q.u1, q.v1},
                        {q.color[0], q.color[1], q.color[2], q.color[3]},
                        {qw, qh, qw > 0 ? 1 / qw : 0, qh > 0 ? 1 / qh : 0},
                        {}};
          std::copy(q.params.begin(), q.params.end(), push.params);
          vkCmdPushConstants(cb, pl->layout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push, &push);
          vkCmdDraw(cb, 4, 1, 0, 0);
        }
      }
      end_color_pass(cb);
      if (p.target.texture) {
        auto& t = texture(p.target.texture);
        if (t.desc().usage & TextureUsage::Sampled) t.transition(cb, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      }
    }

    // Captures copy into host buffers in the same submission.
    struct Pending {
      std::unique_ptr<Buffer> buffer;
      CapturedImage image;
    };
    std::vector<std::optional<Pending>> pending;
    for (auto& c : captures) {
      VkImage image = VK_NULL_HANDLE;
      VkImageLayout* layout = nullptr;
      Texture* tex = nullptr;
      CapturedImage img;
      if (c.texture && textures_.count(c.texture)) {
        tex = &texture(c.texture);
        image = tex->handle();
        img = {tex->desc().width, tex->desc().height, tex->desc().format, {}};
      } else if (auto it = acquired.find(c.surface); c.surface && it != acquired.end() &&
                                                     it->second.layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        image = it->second.frame.image;
        layout = &it->second.layout;
        img = {it->second.swapchain->extent().width, it->second.swapchain->extent().height, it->second.swapchain->format(), {}};
      }
      if (!image || format_block(img.format).width != 1) {
        pending.emplace_back(std::nullopt);
        continue;
      }
      const VkDeviceSize bytes = VkDeviceSize{img.width} * img.height * format_block(img.format).bytes;
      auto buf = std::make_unique<Buffer>(*device_, *allocator_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUse::Readback);
      VkImageLayout back = VK_IMAGE_LAYOUT_UNDEFINED;
      if (tex) {
        back = tex->layout() == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : tex->layout();
        tex->transition(cb, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      } else {
        image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, *layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      }
      VkBufferImageCopy copy{};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {img.width, img.height, 1};
      vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf->handle(), 1, &copy);
      if (tex)
        tex->transition(cb, back);
      else
        image_barrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, *layout);
      pending.emplace_back(Pending{std::move(buf), std::move(img)});
    }
    if (!pending.empty()) {
      VkMemoryBarrier mb{};
      mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
    }

    std::vector<VkSemaphore> waits, signals;
    for (auto& [id, a] : acquired) {
      image_barrier(cb, a.frame.image, VK_IMAGE_ASPECT_COLOR_BIT, a.layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
      waits.push_back(a.frame.acquired);
      signals.push_back(a.swapchain->render_done(a.frame.index));
    }
    frame_->submit(device_->queue(), waits, signals);
    // An out-of-date surface is recreated at its next acquire.
    for (auto& [id, a] : acquired) {
      a.swapchain->present(a.frame.index);
      ++surfaces_[id].presented;
    }
    frame_->wait();

    FrameResult out;
    out.problems = std::move(problems_);
    problems_.clear();
    for (auto& p : pending) {
      if (!p) {
        out.captures.push_back(std::nullopt);
        continue;
      }
      p->image.texels.resize(p->buffer->size());
      std::memcpy(p->image.texels.data(), p->buffer->mapped(), p->buffer->size());
      out.captures.push_back(std::move(p->image));
    }
    return out;
  }

  std::unique_ptr<Instance> instance_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Allocator> allocator_;
  std::unique_ptr<DescriptorSetLayout> layout_;
  std::unique_ptr<DescriptorPool> pool_;
  std::unique_ptr<FrameCommands> frame_;
  std::unique_ptr<ShaderCache> shaders_;
  std::unique_ptr<Texture> white_;
  std::map<TextureId, std::unique_ptr<Texture>> textures_;
  std::vector<std::unique_ptr<Sampler>> samplers_;
  std::map<std::pair<TextureId, std::uint32_t>, VkDescriptorSet> sets_;
  std::map<std::pair<Format, std::string>, std::unique_ptr<GraphicsPipeline>> pipelines_;
  std::set<std::string> failed_fragments_;
  std::vector<Error> problems_;  // of the frame being made
  std::map<SurfaceId, Surface> surfaces_;
  std::size_t dead_sets_ = 0;
  TextureId next_ = 1;
};

}  // namespace

std::unique_ptr<Renderer> create_vulkan_renderer(const RendererDesc& desc) { return std::make_unique<VulkanRenderer>(desc); }

}  // namespace gpu
