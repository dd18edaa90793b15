/*
 * Fills the Conversions record with the program's real conversions. Three are assigned directly
 * because their signatures already fit.
 */
#include "command/conversions.hpp"

#include "environment/convert.hpp"
#include "ui/convert_ui.hpp"
#include "command/unit_convert_services.hpp"
#include "vfx/town_portal.hpp"

namespace v2a_convert::command {

Conversions built_conversions() {
  Conversions c;
  // Needs a wrapper because convert_unit_model takes the options one by one, in its own order, and
  // not the variant names.
  c.unit_model = [](storage::AssetAccess& access, std::string_view unit_json, const ModelOptions& options,
                    std::uint32_t limit) -> Result<ModelOutput> {
    return convert_unit_model(access, unit_json, options.parts, options.all_variants, options.clips, options.dye,
                              options.attach, options.animations, limit);
  };
  c.environment = environment::convert_environment;
  c.ui = ui::convert_ui;
  c.portal = vfx::build_town_portal;
  return c;
}

}  // namespace v2a_convert::command
