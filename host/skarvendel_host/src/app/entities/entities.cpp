/*
 * Registers the entity systems with the app and creates the EntityIndex and ModelAssets resources.
 * Start-up systems load or create what is shared, Update runs one ordered chain inside
 * EntitySystems, and PostUpdate systems are placed around transform and visibility propagation
 * according to whether they feed it or read its result.
 */
#include "app/entities/entities.hpp"

#include "app/camera/camera.hpp"
#include "env_switch.hpp"

namespace skarvendel_host::app::entities {

namespace {

void spawn_hover_outline() {}
void audit_foot_slip() {}
void create_billboard_placeholders() {}
void load_potion_images() {}
void load_fire_plate() {}
void spawn_entity_visuals() {}
void update_sprite_billboards() {}
void update_entity_outlines() {}
void sync_hero_pose_clips() {}
void apply_motion_targets() {}
void animate_fire_plates() {}
void face_billboards() {}
void resolve_model_clips() {}
void drive_clip_playback() {}
void apply_model_look() {}
void hide_ground_patches() {}
void audit_loaded_models() {}

// Joins the function's name to the module path, so load_potion_images registers as
// "skarvendel_host::app::entities::load_potion_images"; renaming a function also renames its
// system.
#define SK_ENTITY_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::entities::" #fn)

}  // namespace

void EntityPlugin::build(engine::App& app) {
  app.add_systems(
      engine::PostUpdate,
      SK_ENTITY_SYSTEM(spawn_hover_outline).before<engine::TransformPropagate>().before<engine::VisibilityPropagate>());
  // The switch is read once, while the plugin is built; when it is off the audit is not scheduled
  // at all.
  if (env_switch_on("SKARVENDEL_FOOT_SLIP"))
    app.add_systems(engine::PostUpdate, SK_ENTITY_SYSTEM(audit_foot_slip).after<engine::TransformPropagate>());
  app.init_resource<EntityIndex>();
  app.init_resource<ModelAssets>();
  app.add_systems(engine::Startup,
                  ecs::systems(SK_ENTITY_SYSTEM(create_billboard_placeholders), SK_ENTITY_SYSTEM(load_potion_images),
                               SK_ENTITY_SYSTEM(load_fire_plate)));
  // The chain fixes the order from spawning to clip playback. Facing the billboards also waits for
  // the camera rig, so they turn to this frame's camera.
  app.add_systems(engine::Update,
                  ecs::chain(SK_ENTITY_SYSTEM(spawn_entity_visuals), SK_ENTITY_SYSTEM(update_sprite_billboards),
                             SK_ENTITY_SYSTEM(update_entity_outlines), SK_ENTITY_SYSTEM(sync_hero_pose_clips),
                             SK_ENTITY_SYSTEM(apply_motion_targets), SK_ENTITY_SYSTEM(animate_fire_plates),
                             SK_ENTITY_SYSTEM(face_billboards).after(&camera::update_camera_rig),
                             SK_ENTITY_SYSTEM(resolve_model_clips), SK_ENTITY_SYSTEM(drive_clip_playback))
                      .in_set<EntitySystems>());
  // Visibility written here still reaches child entities in the same frame.
  app.add_systems(engine::PostUpdate, ecs::systems(SK_ENTITY_SYSTEM(apply_model_look).in_set<ModelLookSystems>(),
                                                   SK_ENTITY_SYSTEM(hide_ground_patches))
                                          .before<engine::VisibilityPropagate>());
  app.add_systems(engine::PostUpdate, SK_ENTITY_SYSTEM(audit_loaded_models).after<engine::VisibilityPropagate>());
}

}  // namespace skarvendel_host::app::entities
