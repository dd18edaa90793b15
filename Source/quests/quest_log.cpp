/*
 * Keeps the list of quests shown in the log and turns keys and clicks into a selected line.
 * Opening the panel takes a snapshot of the active, logged quests; moving, drawing positions and
 * hit tests then all work from that snapshot plus one closing line. A click selects its line and
 * goes through the same activation as the keys.
 */
#include "quests/quest_log.hpp"

#include <algorithm>

#include "panels/panel_state.hpp"
#include "sound/effects.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

QuestLogState QuestLog;

namespace {

/// The interface's tick and choice sounds.
constexpr int16_t SfxMenuMove = 55;
constexpr int16_t SfxMenuChoose = 56;

constexpr int FirstLineY = 32;
constexpr int CloseLineY = 320;
constexpr int WidestSpacing = 24;
constexpr int LineHalfWidth = 130;
constexpr int PanelCentreX = 160;

int LineCount()
{
	return static_cast<int>(QuestLog.entries.size()) + 1;
}

int Spacing()
{
	const int entries = static_cast<int>(QuestLog.entries.size());
	// This also keeps the division below from dividing by zero when there is one entry.
	if (entries <= 1)
		return WidestSpacing;
	// The entries share the room above the closing line, never closer than the font's line.
	return std::clamp((CloseLineY - WidestSpacing - FirstLineY) / (entries - 1), 12, WidestSpacing);
}

int BookOrder(QuestId id)
{
	const auto row = static_cast<size_t>(id);
	return row < QuestDataTable.size() ? QuestDataTable[row].bookOrder : 0;
}

} // namespace

std::vector<QuestId> ActiveQuestLogEntries()
{
	std::vector<QuestId> entries;
	for (const Quest &quest : Quests) {
		if (quest.state == QuestActive && quest.logged)
			entries.push_back(static_cast<QuestId>(quest.id));
	}
	// The sort must be stable: quests with equal book order keep their order in the quest table.
	std::stable_sort(entries.begin(), entries.end(), [](QuestId a, QuestId b) { return BookOrder(a) < BookOrder(b); });
	return entries;
}

void OpenQuestLogPanel()
{
	QuestLog.entries = ActiveQuestLogEntries();
	QuestLog.selected = 0;
	OpenPanels.questLog = true;
}

void CloseQuestLogPanel()
{
	OpenPanels.questLog = false;
}

void QuestLogSelectPrevious()
{
	if (QuestLog.entries.empty())
		return;
	QuestLog.selected = (QuestLog.selected + LineCount() - 1) % LineCount();
	PlaySfx(SfxMenuMove);
}

void QuestLogSelectNext()
{
	if (QuestLog.entries.empty())
		return;
	QuestLog.selected = (QuestLog.selected + 1) % LineCount();
	PlaySfx(SfxMenuMove);
}

void QuestLogActivate()
{
	PlaySfx(SfxMenuChoose);
	const int selected = QuestLog.selected;
	if (selected < 0 || selected >= static_cast<int>(QuestLog.entries.size())) {
		CloseQuestLogPanel();
		return;
	}
	const Quest &quest = Quests[static_cast<size_t>(QuestLog.entries[static_cast<size_t>(selected)])];
	int16_t text = quest.message;
	// A quest with no message of its own falls back to its table row; if that is negative too, no
	// text opens.
	if (text < 0 && quest.id < QuestDataTable.size())
		text = QuestDataTable[quest.id].qdmsg;
	if (text >= 0)
		StartQuestTextBox(text);
}

int QuestLogLineY(int line)
{
	if (line >= static_cast<int>(QuestLog.entries.size()))
		return CloseLineY;
	return FirstLineY + line * Spacing();
}

std::optional<int> QuestLogLineAt(Point relative)
{
	if (relative.x < PanelCentreX - LineHalfWidth || relative.x >= PanelCentreX + LineHalfWidth)
		return std::nullopt;
	// Halving rounds down, so a spacing of 17 gives bands of 16 rows and one row between them that
	// hits nothing.
	const int half = std::min(Spacing(), WidestSpacing) / 2;
	for (int line = 0; line < LineCount(); ++line) {
		const int y = QuestLogLineY(line);
		if (relative.y >= y - half && relative.y < y + half)
			return line;
	}
	return std::nullopt;
}

void QuestLogClickAt(Point relative)
{
	const std::optional<int> line = QuestLogLineAt(relative);
	if (!line)
		return;
	QuestLog.selected = *line;
	QuestLogActivate();
}

} // namespace morvellian
