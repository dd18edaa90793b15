// The built-in component catalogue: 87 registrations in a fixed order, then the singleton and
// prefab-inheritance traits.
#include "nerith_api/builtin_components.hpp"

#include "ecs/raw/world.hpp"
#include "nerith_api/api.hpp"
#include "nerith_host/components.hpp"
#include "nerith_host/context.hpp"

namespace nerith_api {
namespace {

// Type codes of the catalogue: 0 u8, 2 u32, 3 u64, 6 i32, 8 f32, 10 bool, 11 string, 12 list.
const std::vector<BuiltinComponent>& table() {
  // clang-format off
  static const std::vector<BuiltinComponent> rows = {
    {"FixtureEntityId", 16, {{"high", 3, 0}, {"low", 3, 8}}},
    {"SceneObject", 8, {{"drawable_entity", 3, 0}}},
    {"Position", 8, {{"x", 6, 0}, {"y", 6, 4}}},
    {"ChildOffset", 8, {{"x", 6, 0}, {"y", 6, 4}}},
    {"Size", 8, {{"width", 2, 0}, {"height", 2, 4}}},
    {"ZDepth", 12, {{"layer_depth", 2, 0}, {"row_depth", 2, 4}, {"depth", 2, 8}}},
    {"Scale", 4, {{"scale", 8, 0}}},
    {"Drawable", 16, {{"drawable_type", 0, 0}, {"surface_id", 3, 8}}},
    {"DrawableSurfaces", 0, {}},
    {"DrawableSurface", 0, {}},
    {"BinRect", 16, {{"x", 6, 0}, {"y", 6, 4}, {"width", 6, 8}, {"height", 6, 12}}},
    {"Dirty", 0, {}},
    {"Color", 16, {{"r", 8, 0}, {"g", 8, 4}, {"b", 8, 8}, {"a", 8, 12}}},
    {"Sprite", 8, {{"sprite", 3, 0}}},
    {"PrefabInstance", 8, {{"prefab_name", 11, 0}}},
    {"Image", 24, {{"path", 11, 0}, {"image", 3, 8}, {"data", 12, 16}}},
    {"Font", 8, {{"font_id", 3, 0}}},
    {"FontText", 16, {{"text", 11, 0}, {"size", 8, 8}, {"halign", 0, 12}, {"valign", 0, 13}}},
    {"UIFont", 0, {}},
    {"RenderTarget", 8, {{"render_target", 3, 0}}},
    {"BlendMode", 8, {{"blend_mode", 0, 0}, {"alpha", 8, 4}}},
    {"FetchRequest", 32, {{"data_type", 0, 0}, {"user_data", 3, 8}, {"path", 11, 16}, {"data", 12, 24}}},
    {"SpineAtlas", 40, {{"atlas", 3, 0}, {"filename", 11, 8}, {"data", 12, 16}, {"loaded", 10, 24}, {"texture_name", 11, 32}}},
    {"SpineSkeleton", 32, {{"skeleton", 3, 0}, {"filename", 11, 8}, {"data", 12, 16}, {"loaded", 10, 24}}},
    {"SpineAnimation", 16, {{"animation_state", 11, 0}, {"animation", 11, 8}}},
    {"SpineAnimationImage", 8, {{"info", 3, 0}}},
    {"SpineInstance", 16, {{"instance", 3, 0}, {"instantiated", 10, 8}}},
    {"SpineAnimationPrefab", 0, {}},
    {"FrameByFrameAnimation", 64, {{"current_frame", 2, 0}, {"frame_rate", 8, 4}, {"animation_timer", 8, 8}, {"total_frames", 2, 12}, {"is_looping", 10, 16}, {"is_playing", 10, 17}, {"frame_duration", 8, 20}, {"frame_width", 2, 24}, {"frame_height", 2, 28}, {"frames_per_row", 2, 32}, {"play_from_frame", 6, 36}, {"play_to_frame", 6, 40}, {"loop_mode", 2, 44}, {"forward_direction", 10, 48}, {"last_update_time", 3, 56}}},
    {"AnimatedSprite", 8, {{"sprite", 3, 0}}},
    {"TiledWorld", 8, {{"world", 3, 0}}},
    {"TiledCell", 32, {{"cell", 3, 0}, {"index", 2, 8}, {"sprite_batches", 12, 16}, {"sprite_batch_size", 2, 24}}},
    {"Tileset", 8, {{"tileset", 11, 0}}},
    {"CurrentTiledCell", 8, {{"entity", 3, 0}}},
    {"Audio", 24, {{"path", 11, 0}, {"data", 3, 8}, {"data_size", 2, 16}, {"sample_rate", 2, 20}}},
    {"Sound", 16, {{"frame", 2, 0}, {"subframe", 8, 4}, {"looping", 10, 8}, {"active", 10, 9}, {"volume", 8, 12}}},
    {"PreCollisionBox", 16, {{"width", 6, 0}, {"height", 6, 4}, {"offset_x", 6, 8}, {"offset_y", 6, 12}}},
    {"RigidBodyComponent", 8, {{"index_a", 2, 0}, {"index_b", 2, 4}}},
    {"Collided", 8, {{"colliding_entities", 12, 0}}},
    {"CollisionStartEvent", 8, {{"entity", 3, 0}}},
    {"CollisionEndEvent", 8, {{"entity", 3, 0}}},
    {"PhysicsCenter", 8, {{"x", 6, 0}, {"y", 6, 4}}},
    {"Rect", 1, {{"filled", 10, 0}}},
    {"Line", 0, {}},
    {"Lines", 8, {{"lines", 12, 0}}},
    {"Blittable", 0, {}},
    {"Renderable", 0, {}},
    {"Light", 32, {{"sprite", 3, 0}, {"r", 8, 8}, {"g", 8, 12}, {"b", 8, 16}, {"intensity", 8, 20}, {"size", 8, 24}}},
    {"Tile", 0, {}},
    {"Window", 0, {}},
    {"Text", 0, {}},
    {"Button", 3, {{"is_pressed", 10, 0}, {"was_pressed", 10, 1}, {"just_pressed", 10, 2}}},
    {"UISprite", 0, {}},
    {"SokolUISprite", 0, {}},
    {"UIRect", 0, {}},
    {"SokolUISprite", 0, {}},
    {"UIRect", 0, {}},
    {"NuklearTexture", 4, {{"texture_id", 2, 0}}},
    {"Loading", 0, {}},
    {"Loaded", 0, {}},
    {"Connected", 0, {}},
    {"Disconnected", 0, {}},
    {"Deserialized", 0, {}},
    {"RenderTargetRelationship", 0, {}},
    {"TilesetRelationship", 0, {}},
    {"SpineAnimationRelationship", 0, {}},
    {"FrameByFrameAnimationRelationship", 0, {}},
    {"SpriteRelationship", 0, {}},
    {"RectRelationship", 0, {}},
    {"DrawableSurfaceRelationship", 0, {}},
    {"SceneObjectRelationship", 0, {}},
    {"TiledWorldEntity", 8, {{"entity", 3, 0}}},
    {"KeyboardInput", 15, {{"up", 10, 0}, {"down", 10, 1}, {"left", 10, 2}, {"right", 10, 3}, {"escape", 10, 4}, {"enter", 10, 5}, {"space", 10, 6}, {"f", 10, 7}, {"p", 10, 8}, {"t", 10, 9}, {"tab", 10, 10}, {"w", 10, 11}, {"a", 10, 12}, {"s", 10, 13}, {"d", 10, 14}}},
    {"MouseInput", 20, {{"x", 8, 0}, {"y", 8, 4}, {"dx", 8, 8}, {"dy", 8, 12}, {"left", 10, 16}, {"right", 10, 17}, {"middle", 10, 18}}},
    {"DirectionalInput", 8, {{"direction_x", 8, 0}, {"direction_y", 8, 4}}},
    {"GamepadInput", 52, {{"gamepad_id", 2, 0}, {"south", 10, 4}, {"east", 10, 5}, {"north", 10, 6}, {"west", 10, 7}, {"left_button", 10, 8}, {"left_trigger", 8, 12}, {"right_button", 10, 16}, {"right_trigger", 8, 20}, {"select", 10, 24}, {"start", 10, 25}, {"mode", 10, 26}, {"left_thumb", 10, 27}, {"right_thumb", 10, 28}, {"d_pad_up", 10, 29}, {"d_pad_down", 10, 30}, {"d_pad_left", 10, 31}, {"d_pad_right", 10, 32}, {"left_stick_x", 8, 36}, {"left_stick_y", 8, 40}, {"right_stick_x", 8, 44}, {"right_stick_y", 8, 48}}},
    {"GameConfig", 32, {{"window_width", 2, 0}, {"window_height", 2, 4}, {"game_width", 2, 8}, {"game_height", 2, 12}, {"min_window_width", 2, 16}, {"min_window_height", 2, 20}, {"default_zoom", 8, 24}, {"zoom_speed", 8, 28}}},
    {"PersistentSystems", 0, {}},
    {"RenderSystems", 0, {}},
    {"MultiplayerSystems", 0, {}},
    {"PhysicsWorldComponent", 8, {{"pointer", 3, 0}}},
    {"Camera", 20, {{"viewport_width", 8, 0}, {"viewport_height", 8, 4}, {"zoom", 8, 8}, {"min_zoom", 8, 12}, {"max_zoom", 8, 16}}},
    {"MainCamera", 8, {{"entity", 3, 0}}},
    {"Socket", 16, {{"socket", 3, 0}, {"ready_state", 0, 8}}},
    {"RenderStats", 64, {{"frame_number", 3, 0}, {"frame_time_ms", 8, 8}, {"draw_calls", 2, 12}, {"sprites_rendered", 2, 16}, {"vertices_submitted", 2, 20}, {"indices_submitted", 2, 24}, {"batch_flushes", 2, 28}, {"batch_flush_texture_change", 2, 32}, {"batch_flush_zdepth_change", 2, 36}, {"batch_flush_limit_hit", 2, 40}, {"current_batch_size", 2, 44}, {"max_batch_size", 2, 48}, {"active_textures", 2, 52}, {"texture_switches", 2, 56}, {"debug_overlay_enabled", 10, 60}, {"stats_streaming_enabled", 10, 61}, {"batch_logging_enabled", 10, 62}}},
    {"Velocity", 8, {{"x", 8, 0}, {"y", 8, 4}}},
    {"Health", 8, {{"current_health", 6, 0}, {"max_health", 6, 4}}},
  };
  // clang-format on
  return rows;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Row order is registration order. Offsets and sizes are written out with their padding:
// Drawable has a u8 at 0 and a u64 at 8 for 16 bytes, and SpineInstance ends with a bool at 8 but
// still takes 16. The rows of KeyboardInput and DirectionalInput are also relied on by the setters
// in api.cpp, which use their offsets as plain numbers.
const std::vector<BuiltinComponent>& builtin_component_catalogue() { return table(); }

// Components that exist once per world, stored on their own component entity. The list mixes
// components with data, such as GameConfig, and tags without fields, such as RenderSystems. A name
// here has to match a catalogue row exactly, because one that is not found is passed over silently
// when the traits are applied.
const std::vector<std::string_view>& builtin_singletons() {
  // clang-format off
  static const std::vector<std::string_view> names = {
      "TiledWorldEntity", "KeyboardInput", "MouseInput",          "DirectionalInput", "GameConfig",
      "MainCamera",       "RenderSystems", "PersistentSystems",   "MultiplayerSystems", "Socket",
      "PhysicsWorldComponent", "DrawableSurfaces", "RenderStats", "CurrentTiledCell"};
  // clang-format on
  return names;
}

// Components an instance shares with its prefab instead of receiving its own copy: it reads the
// prefab's value until the component is set on the instance itself. Components left out, such as
// Health or Velocity, keep the default instantiation behaviour of flecs. As with the singletons, a
// misspelt name has no effect and raises no error.
const std::vector<std::string_view>& builtin_inherited() {
  static const std::vector<std::string_view> names = {
      "Position",       "Sprite",     "Image",         "Font",           "BinRect",
      "Drawable",       "ZDepth",     "BlendMode",     "Size",           "Scale",
      "SpineAnimation", "SpineAtlas", "SpineSkeleton", "AnimatedSprite", "FrameByFrameAnimation",
      "Audio"};
  return names;
}

// Works in two passes, because the traits are found by name and so need the components to be
// registered first. Registration goes through register_component_schema, so built-in components
// get replay classes and schema entries like any other, and listeners added beforehand are told of
// them. SokolUISprite and UIRect pass through twice with the same empty layout.
void register_builtin_components() {
  for (const BuiltinComponent& row : table()) {
    // Three parallel lists, started afresh for each row, in which index j describes the same
    // field. A tag leaves all three empty and registers with size 0.
    std::vector<std::string> names;
    std::vector<std::uint8_t> codes;
    std::vector<std::uint32_t> offsets;
    for (const BuiltinField& f : row.fields) {
      names.emplace_back(f.name);
      codes.push_back(f.type_code);
      // One offset per type code makes the registration use the catalogue's offsets instead of
      // computing natural ones. For FrameByFrameAnimation this puts last_update_time at 56, after
      // the bool at 48.
      offsets.push_back(f.offset);
    }
    // The component id is not kept: later code finds components by name.
    (void)register_component_schema(row.name, names, codes, offsets, row.size);
  }
  ecs::raw::World& world = nerith_host::current_world();
  // Adding a component to its own entity is how flecs stores a singleton. It gives
  // DirectionalInput, for instance, the storage that set_directional_input later writes to;
  // without it there would be no data and the setter would skip the write.
  for (std::string_view name : builtin_singletons())
    if (const std::uint64_t c = world.lookup(name)) world.add(c, c);
  // The pair of OnInstantiate and Inherit goes on the component, not on single prefabs, so it
  // holds for all prefabs that carry the component. It should be in place before prefabs are
  // instantiated, since it decides what an instance receives at that moment.
  for (std::string_view name : builtin_inherited())
    if (const std::uint64_t c = world.lookup(name))
      world.add(c, ecs::raw::make_pair(ecs::raw::kOnInstantiate, ecs::raw::kInherit));
}

}  // namespace nerith_api
