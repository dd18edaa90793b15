/*
 * Orders render nodes by their declared dependencies and runs them, once for the whole frame and
 * then once per camera view. add only marks the order as stale; the next order or run call sorts,
 * so nodes can be added in any sequence and an unchanged graph keeps order_ between frames.
 * run_graphs is the system that drives both graphs: the frame graph first, then the view graph for
 * each extracted view that has passes in the frame plan. It and the read-back calls do nothing
 * while rendering is not active.
 */
#include "engine/render/render_graph.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/render/render.hpp"

namespace engine::inline render {

void RenderGraph::add(RenderNode node) {
  dirty_ = true;
  reported_ = false;
  // The replacement keeps the old node's index, and sort breaks ties by index, so swapping a node
  // does not move it among nodes it has no dependency with.
  for (auto& n : nodes_)
    if (n.label == node.label) {
      n = std::move(node);
      return;
    }
  nodes_.push_back(std::move(node));
}

bool RenderGraph::contains(std::string_view label) const {
  return std::any_of(nodes_.begin(), nodes_.end(), [&](auto& n) { return n.label == label; });
}

void RenderGraph::sort() {
  dirty_ = false;
  cycle_.clear();
  const std::size_t n = nodes_.size();
  std::vector<std::set<std::size_t>> after(n);  // node -> nodes that must run before it
  std::map<std::string, std::size_t, std::less<>> by_label;
  for (std::size_t i = 0; i < n; ++i) by_label[nodes_[i].label] = i;
  // All declarations become edges of one direction: "i before j" is stored as i in after[j]. A
  // label that no node has is skipped, and so is a node naming itself, which could otherwise never
  // become ready.
  for (std::size_t i = 0; i < n; ++i) {
    for (auto& l : nodes_[i].after)
      if (auto it = by_label.find(l); it != by_label.end() && it->second != i) after[i].insert(it->second);
    for (auto& l : nodes_[i].before)
      if (auto it = by_label.find(l); it != by_label.end() && it->second != i) after[it->second].insert(i);
    // Several nodes that output the same resource all go before its readers, but this sets no
    // order among those writers.
    for (auto& in : nodes_[i].inputs)
      for (std::size_t j = 0; j < n; ++j)
        if (j != i && std::find(nodes_[j].outputs.begin(), nodes_[j].outputs.end(), in) != nodes_[j].outputs.end())
          after[i].insert(j);
  }
  // Kahn's algorithm, taking the earliest added ready node each time.
  order_.clear();
  std::vector<bool> done(n, false);
  // With nodes A, B, C added in that order and A after C, round 0 picks B because A still waits,
  // round 1 picks C and round 2 picks A, so order_ is 1, 2, 0.
  for (std::size_t round = 0; round < n; ++round) {
    std::size_t pick = n;
    for (std::size_t i = 0; i < n && pick == n; ++i) {
      if (done[i]) continue;
      if (std::all_of(after[i].begin(), after[i].end(), [&](std::size_t j) { return done[j]; })) pick = i;
    }
    if (pick == n) break;
    done[pick] = true;
    order_.push_back(pick);
  }
  // Nodes that are in no cycle themselves but wait on one are left over too, so cycle_ can list
  // them as well.
  if (order_.size() < n) {
    // The rest wait on each other: they run in the order they were added.
    for (std::size_t i = 0; i < n; ++i)
      if (!done[i]) {
        cycle_.push_back(nodes_[i].label);
        order_.push_back(i);
      }
  }
}

std::vector<std::string> RenderGraph::order() {
  if (dirty_) sort();
  std::vector<std::string> out;
  for (auto i : order_) out.push_back(nodes_[i].label);
  return out;
}

void RenderGraph::run(RenderNodeContext& ctx) {
  if (dirty_) sort();
  // The view graph comes through here once per camera and frame; reported_ keeps that to one
  // report until add changes the graph.
  if (!cycle_.empty() && !reported_) {
    std::string names;
    for (auto& l : cycle_) names += (names.empty() ? "" : ", ") + l;
    report_render_error(ctx.render, {gpu::ErrorKind::Internal, "render graph nodes wait on each other (" + names +
                                                                   "); they run in the order added"});
    reported_ = true;
  }
  for (auto i : order_)
    if (nodes_[i].run) nodes_[i].run(ctx);
}

std::optional<gpu::ReadbackId> RenderReadbacks::request(ecs::World& render, gpu::BufferId buffer, std::uint64_t offset,
                                                        std::uint64_t size) {
  if (!rendering_active(render)) return std::nullopt;
  auto id = render.resource<RenderDevice>()->read_buffer_later(buffer, offset, size);
  if (!id) {
    report_render_error(render, id.error());
    return std::nullopt;
  }
  return *id;
}

std::optional<std::vector<std::uint8_t>> RenderReadbacks::take(ecs::World& render, gpu::ReadbackId id) {
  if (!rendering_active(render)) return std::nullopt;
  auto r = render.resource<RenderDevice>()->take_readback(id);
  if (r.state != gpu::BufferReadback::State::Ready) return std::nullopt;
  return std::move(r.bytes);
}

namespace {

void run_graphs(ecs::World& render) {
  if (!rendering_active(render)) return;
  auto& r = *render.resource<RenderDevice>().renderer;
  auto& plan = render.resource_mut<FramePlan>();
  RenderNodeContext frame{render, r, plan};
  render.resource_mut<FrameRenderGraph>().graph.run(frame);
  auto& view_graph = render.resource_mut<ViewRenderGraph>().graph;
  for (auto& v : render.resource<ExtractedViews>().views) {
    ViewPasses* passes = plan.view_of(v.camera);
    if (!passes) continue;
    RenderNodeContext ctx{render, r, plan, &v, passes};
    view_graph.run(ctx);
  }
}

RenderGraph& graph_in(App& app, bool view) {
  SubApp* sub = app.render_app();
  if (!sub) throw std::logic_error("the render graph needs the RenderPlugin");
  return view ? sub->world().resource_mut<ViewRenderGraph>().graph
              : sub->world().resource_mut<FrameRenderGraph>().graph;
}

}  // namespace

RenderGraph& graph_of(App& app) { return graph_in(app, false); }
RenderGraph& view_graph_of(App& app) { return graph_in(app, true); }

void detail::add_render_graph(App& app) {
  SubApp* sub = app.render_app();
  if (!sub) return;
  auto& rw = sub->world();
  rw.insert_resource(FrameRenderGraph{});
  rw.insert_resource(ViewRenderGraph{});
  rw.insert_resource(RenderReadbacks{});
  rw.schedules().entry(Render).add_systems(ecs::system(&run_graphs, "engine::render::run_render_graphs")
                                               .in_set(RenderSet::PrepareBindGroups)
                                               .in_set<RenderGraphSystems>());
}

}  // namespace engine::inline render
