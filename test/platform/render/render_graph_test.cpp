// The render graph: its order by resources and labels, replaced nodes, and a cycle reported once.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>
#include <thread>

#include "engine/core_pipeline/post.hpp"
#include "engine/render/compile_wait.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/render_graph.hpp"
#include "gpu/shader.hpp"
#include "lut_image.hpp"
#include "mesh_shapes.hpp"
#include "render_fixture.hpp"
#include "post_scene.hpp"

namespace {

using namespace engine;
using namespace post_scene;

TEST(RenderGraphTest, OrdersByResourcesAndLabelsAndReportsACycleOnce) {
  std::vector<std::string> ran;
  RenderGraph g;
  auto node = [&](std::string label, std::vector<std::string> in, std::vector<std::string> out,
                  std::vector<std::string> after = {}, std::vector<std::string> before = {}) {
    return RenderNode{
        label, std::move(in), std::move(out), std::move(after), std::move(before), [&ran, label](RenderNodeContext&) {
          ran.push_back(label);
        }};
  };
  g.add(node("read", {"sum"}, {}));
  g.add(node("late", {}, {}, {}, {}));
  g.add(node("sum", {"data"}, {"sum"}));
  g.add(node("upload", {}, {"data"}, {}, {"late"}));
  // Ties keep the order added: "late" waits only for "upload".
  EXPECT_EQ(g.order(), (std::vector<std::string>{"upload", "late", "sum", "read"}));
  // A node of the same label replaces the old one in place.
  g.add(node("late", {}, {}, {"read"}));
  EXPECT_EQ(g.order(), (std::vector<std::string>{"upload", "sum", "read", "late"}));
  EXPECT_TRUE(g.cycle().empty());
  g.add(node("a", {}, {}, {"b"}));
  g.add(node("b", {}, {}, {"a"}));
  auto order = g.order();
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g.cycle(), (std::vector<std::string>{"a", "b"}));

  PostScene s;
  ASSERT_TRUE(s.start(gpu::Backends::null()));
  FramePlan plan;
  RenderNodeContext ctx{s.t->app.render_app()->world(), *s.t->renderer(), plan};
  g.run(ctx);
  g.run(ctx);
  s.t->app.update();  // delivers the render world's reports
  EXPECT_EQ(ran.size(), 12u);
  ASSERT_EQ(s.t->errors->size(), 1u);
  EXPECT_NE(s.t->errors->front().message.find("a, b"), std::string::npos);
}

}  // namespace
