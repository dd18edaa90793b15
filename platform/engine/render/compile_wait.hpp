#pragma once
// A frame that captures finishes the pipeline compiles under way before its passes ask whether their
// pipelines are ready (a pass whose pipeline is still compiling is left out of its frame). With this
// render-world resource every frame does: for frames on a fixed clock (an offline capture), whose
// pictures are not to depend on how fast the machine compiles.
//   app.render_app()->world().insert_resource(engine::FinishCompilesEveryFrame{});

namespace engine::inline render {

struct FinishCompilesEveryFrame {};

}  // namespace engine::inline render
