#pragma once
// The render graph: nodes that modules add to the frame, each with the resources it takes in and gives
// out, run in an order those declarations fix.
//   graph_of(app).add({.label = "census_count", .inputs = {"gpu_meshes"}, .outputs = {"census"},
//                      .run = [](RenderNodeContext& c) { c.plan.before_views.push_back(...); }});
//   view_graph_of(app).add({.label = "outline", .after = {"tonemapping"}, .before = {"fxaa"}, .run = ...});
// Two graphs: the frame graph runs once per frame and adds its passes before every camera's (compute,
// shadow maps, read-backs); the view graph runs for each 3D camera whose passes are in the frame plan
// and adds its passes after the camera's main pass (the post-processing chain is its nodes, see
// engine/core_pipeline/post.hpp). A node runs after every node that outputs a resource it inputs and
// after and before the labels it names; ties keep the order the nodes were added in. A cycle is
// reported once and those nodes then run in the order they were added. Both graphs run in
// RenderSet::PrepareBindGroups, after everything has been queued.
//   RenderReadbacks: a small buffer read back a frame or more later without waiting for the device:
//   request() in a node, then take() in a later frame returns the bytes once the GPU has them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/render/render_world.hpp"
#include "gpu/renderer.hpp"

namespace engine::inline render {

struct RenderNodeContext {
  ecs::World& render;
  gpu::Renderer& renderer;
  FramePlan& plan;
  const ExtractedView* view = nullptr;  // view graph: the camera the node runs for
  ViewPasses* passes = nullptr;         // view graph: that camera's passes
};

struct RenderNode {
  std::string label;
  std::vector<std::string> inputs{}, outputs{};  // resource names
  std::vector<std::string> after{}, before{};    // labels of other nodes
  std::function<void(RenderNodeContext&)> run{};
};

class RenderGraph {
 public:
  // A node of a label already there replaces it in place.
  void add(RenderNode node);
  bool contains(std::string_view label) const;
  // The labels in running order.
  std::vector<std::string> order();
  // Runs every node in order; `view` and `passes` for the view graph.
  void run(RenderNodeContext& ctx);
  // The cycle found by the last ordering, empty when there is none.
  const std::vector<std::string>& cycle() const { return cycle_; }

 private:
  void sort();
  std::vector<RenderNode> nodes_;
  std::vector<std::size_t> order_;
  bool dirty_ = true;
  std::vector<std::string> cycle_;
  bool reported_ = false;
};

// Render-world resources.
struct FrameRenderGraph {
  RenderGraph graph;
};
struct ViewRenderGraph {
  RenderGraph graph;
};
// The render-world system set that runs both graphs, inside RenderSet::PrepareBindGroups: a system of that
// set whose output the nodes read orders itself before it.
struct RenderGraphSystems {};

RenderGraph& graph_of(App& app);       // the frame graph (throws without a render sub-app)
RenderGraph& view_graph_of(App& app);  // the view graph

class RenderReadbacks {
 public:
  // Asks for `size` bytes of the buffer at `offset` as the next frame rendered leaves them (the buffer
  // needs CopySrc use); none (reported) when the renderer refused.
  std::optional<gpu::ReadbackId> request(ecs::World& render, gpu::BufferId buffer, std::uint64_t offset,
                                         std::uint64_t size);
  // The bytes once the GPU has them (the id is then spent); none while pending or for an unknown id.
  std::optional<std::vector<std::uint8_t>> take(ecs::World& render, gpu::ReadbackId id);
};

namespace detail {
void add_render_graph(App& app);
}

}  // namespace engine::inline render
