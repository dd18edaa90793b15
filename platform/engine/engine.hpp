#pragma once
// Everything host modules use of the engine: the typed world (namespace ecs) and the app kernel
// (namespace engine).

#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/default_plugins.hpp"
#include "engine/hierarchy.hpp"
#include "engine/math.hpp"
#include "engine/message.hpp"
#include "engine/observer.hpp"
#include "engine/query.hpp"
#include "engine/schedule.hpp"
#include "engine/system.hpp"
#include "engine/tasks.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
