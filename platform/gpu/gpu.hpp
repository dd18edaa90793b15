#pragma once
// The GPU layer: Vulkan objects one header each (instance and adapter choice, device, allocator,
// buffer, image, sampler, descriptor, shader, pipeline, command, swapchain, readback), frames in flight,
// acceleration structures, the back-ends' own objects behind the layer's (backend_access), the software
// ray-tracing hierarchies (bvh) and the ray-tracing feature report, and the frame-level Renderer with
// its Vulkan and Null back-ends, which the render layer draws through.

#include "gpu/acceleration_structure.hpp"
#include "gpu/allocator.hpp"
#include "gpu/backend_access.hpp"
#include "gpu/buffer.hpp"
#include "gpu/bvh.hpp"
#include "gpu/command.hpp"
#include "gpu/descriptor.hpp"
#include "gpu/device.hpp"
#include "gpu/frame.hpp"
#include "gpu/image.hpp"
#include "gpu/instance.hpp"
#include "gpu/null_backend.hpp"
#include "gpu/pipeline.hpp"
#include "gpu/ray_features.hpp"
#include "gpu/readback.hpp"
#include "gpu/renderer.hpp"
#include "gpu/sampler.hpp"
#include "gpu/shader.hpp"
#include "gpu/swapchain.hpp"
#include "gpu/types.hpp"
