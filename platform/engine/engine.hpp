#pragma once
// Everything host modules use of the engine kernel: the typed ECS of platform/ecs (ecs::World, queries,
// systems, schedules ...) and the app with its standard plugins (namespace engine, one inline namespace
// per folder: engine::app, engine::math, engine::tasks, engine::time, engine::transform). Window, input,
// assets and rendering have headers of their own under their folders.

#include "ecs/commands.hpp"
#include "ecs/hierarchy.hpp"
#include "ecs/message.hpp"
#include "ecs/observer.hpp"
#include "ecs/query.hpp"
#include "ecs/schedule.hpp"
#include "ecs/system.hpp"
#include "ecs/world.hpp"
#include "engine/app/app.hpp"
#include "engine/app/sets.hpp"
#include "engine/default_plugins.hpp"
#include "engine/math/math.hpp"
#include "engine/tasks/tasks.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
