#pragma once
// Interface drawing on the render side. Each kind of node content (backgrounds, borders and images
// here; materials and text in their modules) adds its quads to ExtractedUiQuads during extraction, in
// target pixels and already cut to the node's clip; the render plugin sorts them by key, resolves
// their images and draws them in each camera's pass.
//   quads.push(node, UiLayer::Image, quad, image_id);

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/image.hpp"
#include "engine/render/ui.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline render {

// The layers of one node's drawing, bottom to top.
enum class UiLayer : std::uint8_t { Background, Border, Image, Material, Text };

struct ExtractedUiQuad {
  ecs::Entity camera{};
  std::uint64_t sort = 0;  // stack index, then layer; equal keys keep the order they were added in
  gpu::QuadDraw quad;
  std::optional<AssetId<Image>> image;  // drawn with this image's texture (the quad is left out until it is on the GPU)
};

// Render-world resource: this frame's interface quads, taken when the passes are queued.
struct ExtractedUiQuads {
  std::vector<ExtractedUiQuad> quads;
  // Adds a quad of a node, cut to the node's clip and to `bounds` when given; nothing when that leaves
  // nothing of it.
  void push(const ComputedNode& node, UiLayer layer, gpu::QuadDraw quad,
            std::optional<AssetId<Image>> image = std::nullopt, std::optional<Rect> bounds = std::nullopt);
};

// Cuts a quad to a rectangle, moving its texture coordinates with its edges; false when nothing is left.
bool clip_quad(gpu::QuadDraw& quad, const Rect& clip);

namespace detail {
// Adds the extraction of backgrounds, borders and images to the render sub-app (when there is one).
void add_ui_extraction(App& app);
// Adds a system to the render sub-app's extraction (when there is one).
void add_render_extract_system(App& app, ecs::SystemConfigs system);
}  // namespace detail

}  // namespace engine::inline render
