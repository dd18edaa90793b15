#pragma once
// The town portals of the 3D view. The core's town portal (missile type 10) and red quest portal (type 65)
// are mirrored as entity roots marked with `PortalVisual` by the entity systems; this module gives
// each an aperture card (portal_material.hpp) 1.21 units above it, turned to the camera about the vertical
// axis. Of the portals less than 28 units from the camera focus the eight nearest (ties: lower core id)
// are shown, only in a game and in the 3D view. The two shared materials run on `PortalClock`
// (portal_clock.hpp); `PortalSceneStats` keeps the frame's report, which `portal_report` turns into the
// "portals" member of a capture file.
//   spawn_portal_apertures  a card for every newly marked root
//   update_portal_visuals   clock, texture flags, materials, selection, card rotation and visibility, report
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/world/portal_visual.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::portal {

inline constexpr std::string_view kModule = "skarvendel_host::app::portal";
inline constexpr std::size_t kMaxPortals = 8;
inline constexpr float kApertureHeight = 1.21f;
inline constexpr float kPortalRangeSquared = 784.0f;  // 28 units
// The core's interface flags read here: the in-game menu (or a Survivors modal) is open; the game is paused.
inline constexpr std::uint32_t kUiMenuOpen = 0x10, kUiPaused = 0x40000;

// The aperture card child of a portal root.
struct Aperture {};

struct PortalSceneStats {
  std::vector<nlohmann::json> portals;
  std::array<bool, 4> textures_loaded{};  // noise, highlight, dissolve, palette
  float clock_seconds = 0;
};

// The core ids of the shown portals: the candidates (id, squared distance to the focus) below 28 units,
// nearest first, ties by id, at most eight.
std::vector<std::uint32_t> select_portals(std::vector<std::pair<std::uint32_t, float>> candidates);

void spawn_portal_apertures(ecs::World& world);
void update_portal_visuals(ecs::World& world);

nlohmann::json portal_report(const PortalSceneStats& stats);

struct PortalSystems {};

// After the entity systems, the camera update and the pause menu.
struct PortalPlugin : engine::NamedPlugin<PortalPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::portal::PortalPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::portal
