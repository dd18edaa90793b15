/*
 * Flattens the front-end state into one JSON object: flags, frame counters, focus and scroll come
 * from the state itself, while texts, stage, revision and class come from its snapshot.
 */
#include "app/frame/frontend_state/frontend_state.hpp"

#include "app/frame/ui_records/ui_records.hpp"

namespace skarvendel_host::app::frontend {

nlohmann::json frontend_state_json(const FrontendState& s) {
  // The row helper fills a ui_records::Json array, so the rows are built in that type and
  // converted to nlohmann::json before they join the object.
  ui_records::Json rows = ui_records::Json::array();
  ui_records::frontend_entry_json(s.snapshot.entries, 0, s.focus, rows);
  nlohmann::json entries = nlohmann::json(std::move(rows));
  return {{"active", s.active},
          {"launching", s.launching},
          {"mirrored", s.mirrored},
          {"intro_active", s.intro_active},
          {"portrait_animated", s.portrait_animated},
          {"intro_frame", s.intro_frame},
          {"portrait_frame", s.portrait_frame},
          {"stage", s.snapshot.stage},
          {"revision", s.snapshot.revision},
          {"focus", s.focus},
          {"scroll", s.scroll},
          {"title", s.snapshot.title},
          {"subtitle", s.snapshot.subtitle},
          {"hero", s.snapshot.hero_name},
          {"class", s.snapshot.hero_class},
          {"entries", std::move(entries)}};
}

}  // namespace skarvendel_host::app::frontend
