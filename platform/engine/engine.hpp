#pragma once
// Everything host modules use of the engine: the typed world (namespace ecs) and the app kernel
// (namespace engine).

#include "engine/app.hpp"
#include "ecs/commands.hpp"
#include "engine/default_plugins.hpp"
#include "ecs/hierarchy.hpp"
#include "engine/math.hpp"
#include "ecs/message.hpp"
#include "ecs/observer.hpp"
#include "ecs/query.hpp"
#include "ecs/schedule.hpp"
#include "ecs/system.hpp"
#include "engine/tasks.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "ecs/world.hpp"
