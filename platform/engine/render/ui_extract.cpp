// Extraction of interface nodes into the render world: backgrounds, borders and images as quads,
// and the clipping every kind of node content shares.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/render/formats.hpp"
#include "engine/render/render.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline render {

// Texture coordinates run linearly across the quad, so an edge and its coordinate move by the same
// share. On false the quad keeps its old values.
bool clip_quad(gpu::QuadDraw& q, const Rect& clip) {
  const float w = q.x1 - q.x0, h = q.y1 - q.y0;
  // Written as negations so that NaN sizes are refused too; the divisions by w and h below rely on
  // this test.
  if (!(w > 0) || !(h > 0)) return false;
  const float x0 = std::max(q.x0, clip.min.x), y0 = std::max(q.y0, clip.min.y);
  const float x1 = std::min(q.x1, clip.max.x), y1 = std::min(q.y1, clip.max.y);
  if (!(x1 > x0) || !(y1 > y0)) return false;
  const float du = q.u1 - q.u0, dv = q.v1 - q.v0;
  // Reads the old corners, so it has to come before the assignments below. A quad from x 100 to
  // 300 with u from 0 to 1, cut to 150 to 250, gets u0 = 50 / 200 = 0.25 and u1 = 150 / 200 =
  // 0.75.
  const float u0 = q.u0 + du * (x0 - q.x0) / w, u1 = q.u0 + du * (x1 - q.x0) / w;
  const float v0 = q.v0 + dv * (y0 - q.y0) / h, v1 = q.v0 + dv * (y1 - q.y0) / h;
  q.x0 = x0, q.y0 = y0, q.x1 = x1, q.y1 = y1;
  q.u0 = u0, q.v0 = v0, q.u1 = u1, q.v1 = v1;
  return true;
}

void ExtractedUiQuads::push(const ComputedNode& node, UiLayer layer, gpu::QuadDraw quad,
                            std::optional<AssetId<Image>> image, std::optional<Rect> bounds) {
  if (node.clip && !clip_quad(quad, *node.clip)) return;
  if (bounds && !clip_quad(quad, *bounds)) return;
  // Without a clip or bounds clip_quad has not run, so empty quads are dropped here.
  if (!(quad.x1 > quad.x0) || !(quad.y1 > quad.y0)) return;
  // The layer fills the low 8 bits, so the stack index decides first. Index 3 with UiLayer::Image
  // (2) gives 3 * 256 + 2 = 770.
  quads.push_back({node.camera, (std::uint64_t{node.stack_index} << 8) | static_cast<std::uint64_t>(layer),
                   std::move(quad), image});
}

namespace {

gpu::QuadDraw solid(float x0, float y0, float x1, float y1, const Color& c) {
  gpu::QuadDraw q;
  q.x0 = x0, q.y0 = y0, q.x1 = x1, q.y1 = y1;
  q.color = c.to_linear_array();
  return q;
}

// A box with rounded corners (radii: top left, top right, bottom right, bottom left).
struct RoundedBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::array<float, 4> r{};
  // Its horizontal extent at height y; none outside it.
  std::optional<std::pair<float, float>> span_at(float y) const {
    if (!(y >= y0 && y <= y1) || !(x1 > x0)) return std::nullopt;
    // How far a corner's arc cuts in from the side, `into` pixels from the top or bottom edge:
    // radius 10 at 4 gives d = 6, sqrt(100 - 36) = 8 and an inset of 2.
    auto inset = [](float radius, float into) {
      if (!(radius > 0) || into >= radius) return 0.0f;
      const float d = radius - into;
      return radius - std::sqrt(std::max(0.0f, radius * radius - d * d));
    };
    const float top = y - y0, bottom = y1 - y;
    const float left = std::max(inset(r[0], top), inset(r[3], bottom));
    const float right = std::max(inset(r[1], top), inset(r[2], bottom));
    if (!(x1 - right > x0 + left)) return std::nullopt;
    return std::pair{x0 + left, x1 - right};
  }
};

// Covers `outer` less `inner` (when given) with quads, one pixel row at a time at the corners; rows with
// the same extents are joined into one quad.
void push_rounded(ExtractedUiQuads& out, const ComputedNode& node, UiLayer layer, const RoundedBox& outer,
                  const std::optional<RoundedBox>& inner, const Color& color) {
  using Spans = std::vector<std::pair<float, float>>;
  // What the inner box leaves of the outer extent: 0 to 100 around 5 to 95 gives 0 to 5 and 95 to
  // 100. Rows that miss the inner box stay whole.
  auto spans_at = [&](float y) {
    Spans spans;
    const auto o = outer.span_at(y);
    if (!o) return spans;
    const auto i = inner ? inner->span_at(y) : std::nullopt;
    if (!inner) {
      spans.push_back(*o);
    } else if (!i) {
      spans.push_back(*o);
    } else {
      if (i->first > o->first) spans.emplace_back(o->first, std::min(i->first, o->second));
      if (o->second > i->second) spans.emplace_back(std::max(i->second, o->first), o->second);
    }
    return spans;
  };
  Spans run;
  float run_y0 = outer.y0;
  auto flush = [&](float y_end) {
    for (const auto& [l, r] : run) out.push(node, layer, solid(l, run_y0, r, y_end, color));
  };
  // Rows follow whole pixels, trimmed to the box at both ends and sampled halfway down: a box
  // starting at 10.4 has a first row from 10.4 to 11, sampled at 10.7.
  for (float y = std::floor(outer.y0); y < outer.y1; y += 1) {
    const float a = std::max(y, outer.y0), b = std::min(y + 1, outer.y1);
    Spans spans = spans_at((a + b) / 2);
    // Straight rows give equal spans and extend the run; a change closes it at this row's top. The
    // initial run is empty and flushes nothing.
    if (spans != run) {
      flush(a);
      run = std::move(spans);
      run_y0 = a;
    }
  }
  // The loop closes a run when the next one begins, so the last is still open.
  flush(outer.y1);
}

// The background and border of a node with rounded corners; the border's inner corners are rounded by
// the radius less the wider of the two sides that meet there.
void extract_rounded(ExtractedUiQuads& out, const ComputedNode& node, const BackgroundColor* bg,
                     const BorderColor* border) {
  const Rect r = node.rect();
  const RoundedBox outer{r.min.x, r.min.y, r.max.x, r.max.y, node.radius};
  if (bg && bg->color.a > 0) push_rounded(out, node, UiLayer::Background, outer, std::nullopt, bg->color);
  if (!border || !(border->color.a > 0)) return;
  const BorderRect& b = node.border;
  const auto& k = node.radius;
  // Radius 12 between a left side of 2 and a top of 4 leaves an inner radius of 8. Borders that
  // use up the box leave the inner box without extent, so the whole outer shape is filled.
  const RoundedBox inner{
      r.min.x + b.left,
      r.min.y + b.top,
      r.max.x - b.right,
      r.max.y - b.bottom,
      {std::max(0.0f, k[0] - std::max(b.left, b.top)), std::max(0.0f, k[1] - std::max(b.right, b.top)),
       std::max(0.0f, k[2] - std::max(b.right, b.bottom)), std::max(0.0f, k[3] - std::max(b.left, b.bottom))}};
  push_rounded(out, node, UiLayer::Border, outer, inner, border->color);
}

// Runs in the render world and reads the nodes from the main world. The order of the pushes for
// one node does not decide what covers what, since the sort key holds the layer.
void extract_ui_nodes(ecs::World& render) {
  ecs::World* main = render.resource<MainWorld>().world;
  auto* out = render.get_resource_mut<ExtractedUiQuads>();
  if (!main || !out) return;
  auto* assets = main->get_resource<Assets<Image>>();
  detail::for_each<const ComputedNode&, ecs::Opt<BackgroundColor>, ecs::Opt<BorderColor>, ecs::Opt<ImageNode>>(
      *main, [&](auto item) {
        auto [node, bg, border, img] = item;
        if (!node.visible || node.size.x <= 0 || node.size.y <= 0) return;
        const Rect r = node.rect();
        // One nonzero radius is enough for the row-by-row path; square boxes get by with one
        // background quad and up to four for the border.
        if (node.radius != std::array<float, 4>{}) {
          extract_rounded(*out, node, bg, border);
        } else {
          if (bg && bg->color.a > 0)
            out->push(node, UiLayer::Background, solid(r.min.x, r.min.y, r.max.x, r.max.y, bg->color));
          if (border && border->color.a > 0) {
            const BorderRect& b = node.border;
            // Top and bottom span the whole width; the sides fill in between.
            if (b.top > 0)
              out->push(node, UiLayer::Border,
                        solid(r.min.x, r.min.y, r.max.x, std::min(r.max.y, r.min.y + b.top), border->color));
            if (b.bottom > 0)
              out->push(node, UiLayer::Border,
                        solid(r.min.x, std::max(r.min.y, r.max.y - b.bottom), r.max.x, r.max.y, border->color));
            // Starting the sides below the top border keeps a translucent colour from blending
            // twice at the corners. When no height is left between top and bottom, push drops the
            // sides.
            const float y0 = r.min.y + b.top, y1 = r.max.y - b.bottom;
            if (b.left > 0)
              out->push(node, UiLayer::Border,
                        solid(r.min.x, y0, std::min(r.max.x, r.min.x + b.left), y1, border->color));
            if (b.right > 0)
              out->push(node, UiLayer::Border,
                        solid(std::max(r.min.x, r.max.x - b.right), y0, r.max.x, y1, border->color));
          }
        }
        if (img) {
          const Image* source = assets ? assets->get(img->image) : nullptr;
          // Leaves this node without its image; its background and border are already added.
          if (!source) return;
          const Rect c = node.content_rect();
          gpu::QuadDraw q = solid(c.min.x, c.min.y, c.max.x, c.max.y, img->color);
          // The size test prevents a division by zero. A rect from x 32 to 64 in an image 128 wide
          // gives u 0.25 to 0.5; without a rect the quad keeps its default coordinates.
          if (img->rect && source->size.width && source->size.height) {
            q.u0 = img->rect->min.x / source->size.width;
            q.v0 = img->rect->min.y / source->size.height;
            q.u1 = img->rect->max.x / source->size.width;
            q.v1 = img->rect->max.y / source->size.height;
          }
          q.sampler = detail::to_gpu_sampler(source->sampler);
          out->push(node, UiLayer::Image, std::move(q), img->image.id());
        }
      });
}

}  // namespace

void detail::add_render_extract_system(App& app, ecs::SystemConfigs system) {
  // Without a render sub-app the system is dropped, so plugins can call this unconditionally.
  if (auto* sub = app.render_app()) sub->world().schedules().entry(ExtractSchedule).add_systems(std::move(system));
}

void detail::add_ui_extraction(App& app) { add_render_extract_system(app, ecs::system(&extract_ui_nodes)); }

}  // namespace engine::inline render
