#pragma once
// The render world's lookups that the readiness judgement reads (readiness.hpp's ReadinessTables), taken
// each frame from what the renderer really prepared and queued: the PBR renderer's draw records (each
// camera's visible entities, prepass and pipelines per entity; each shadow map view's casters and
// pipelines; lights, mesh entities' materials and prepared materials), the meshes and storage buffers
// on the GPU, and each queued pipeline's state as the renderer reports it.
//   pipeline_status        the renderer's state of a pipeline as the judgement names it (an unknown one,
//                          or one no frame has drawn with yet, is still queued)
//   readiness_tables       the tables from those inputs; a camera view is its camera (no auxiliary entity,
//                          sub-view 0), a shadow view its light with a cascade's camera as auxiliary entity
//                          and the cascade or cube face as sub-view
//   fill_readiness_tables  the render-world system: ReadinessTables rebuilt before render_readiness
#include "app/crowd/crowd_gpu/readiness.hpp"
#include "engine/pbr/draw_records.hpp"
#include "engine/render/render_world.hpp"
#include "engine/render/storage_buffer.hpp"
#include "gpu/renderer.hpp"

namespace skarvendel_host::app::crowd_gpu {

PipelineStatus pipeline_status(gpu::PipelineState state);

ReadinessTables readiness_tables(const engine::PbrDrawRecords& records, const engine::GpuMeshes* meshes,
                                 const engine::GpuStorageBuffers* buffers, const gpu::Renderer* renderer);

void fill_readiness_tables(ecs::World& render);

}  // namespace skarvendel_host::app::crowd_gpu
