#pragma once
// The quest log: the running game's active quests that the hero has heard of, in the log's order (the
// quest table's book order), then the line that closes the log. One line is selected; the keys and the
// pad move the selection (wrapping), Enter or a click opens the selected quest's text, or closes the log
// on the last line. Whether the log is shown is the panel flag `OpenPanels.questLog`.
#include <cstdint>
#include <optional>
#include <vector>

#include "utils/rectangle.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

/// The quests the log lists now: active and logged, ordered by book order (then by id).
[[nodiscard]] std::vector<QuestId> ActiveQuestLogEntries();

/// The log as it was opened: its quests and the selected line (an index into them, or their count for
/// the closing line).
struct QuestLogState {
	std::vector<QuestId> entries;
	int selected = 0;
};
extern QuestLogState QuestLog;

/// Opens the log with the quests of this moment, the first selected (the closing line when none).
void OpenQuestLogPanel();
void CloseQuestLogPanel();
/// The previous or next line, wrapping; with no quest the closing line stays selected.
void QuestLogSelectPrevious();
void QuestLogSelectNext();
/// The selected line: a quest's text opens (the log stays), the closing line closes the log.
void QuestLogActivate();

/// Where the lines lie, relative to the left panel's corner: line i's centre row.
[[nodiscard]] int QuestLogLineY(int line);
/// The line at a point relative to the left panel's corner, none between and beside the lines.
[[nodiscard]] std::optional<int> QuestLogLineAt(Point relative);
/// A click at the point relative to the left panel's corner: the line under it is selected and activated.
void QuestLogClickAt(Point relative);

} // namespace morvellian
