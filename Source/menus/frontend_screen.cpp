/*
 * Holds one snapshot of the front end's screen and at most one pending command. A screen change
 * raises the serial, publishing refills the snapshot, posting checks a command against it, and
 * applying runs the command through the screen's callbacks. The state is file-wide and has no
 * lock, so calls from two threads must not overlap.
 */
#include "menus/frontend_screen.hpp"

#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr int32_t TitleBand = 195;
constexpr std::size_t BodyLimit = 460;
constexpr std::size_t MinBodyText = 4;

// The kind the screen was opened with; `published.kind` may differ, for example `NotDrivable`
// during text entry.
FrontendScreenKind currentKind = FrontendScreenKind::None;
FrontendPublished published;
std::optional<FrontendCommand> pending;

// Skips callbacks a screen left unset. It drops return values, so the callbacks that return bool
// are tested by hand.
template <typename F, typename... Args>
void Call(const F &action, Args... args)
{
	if (action)
		action(args...);
}

} // namespace

const FrontendPublished &PublishedFrontend()
{
	return published;
}

FrontendScreenKind SetFrontendScreen(FrontendScreenKind kind)
{
	const FrontendScreenKind previous = currentKind;
	currentKind = kind;
	// Restoring a screen counts too: a menu at serial 5 opens a dialog at 6 and returns as 7, so a
	// late command carrying 5 is refused.
	++published.serial;
	pending.reset();
	published.kind = kind == FrontendScreenKind::GameStart ? FrontendScreenKind::GameStart : FrontendScreenKind::None;
	return previous;
}

void RestoreFrontendScreen(FrontendScreenKind saved)
{
	(void)SetFrontendScreen(saved);
}

void SetFrontendHero(int32_t heroClass, int32_t level, std::string_view name)
{
	published.heroClass = heroClass;
	published.heroLevel = level;
	published.heroName = std::string(name);
}

void PublishFrontendState(const FrontendScreenView &view)
{
	published.kind = currentKind;
	published.selected = view.selected;
	published.title.clear();
	published.body.clear();
	published.entries.clear();
	published.hasDeleteAction = view.hasDeleteAction;
	if (published.kind == FrontendScreenKind::None)
		return;
	if (view.textEntryActive || !view.hasList || !view.hasSelectAction)
		published.kind = FrontendScreenKind::NotDrivable;
	for (const FrontendTextItem &item : view.items) {
		if (item.hidden || !item.isText || item.text.empty())
			continue;
		if (published.title.empty()) {
			// With the panel at 0, a text at 100 becomes the title; one at 150 after it goes to
			// the body, because the title is taken.
			if (item.top < view.panelTop + TitleBand) {
				published.title = item.text;
				continue;
			}
		}
		// The limit is tested before appending: a body of 459 bytes still takes the next text
		// whole.
		if (item.text.size() >= MinBodyText && published.body.size() < BodyLimit) {
			if (!published.body.empty())
				published.body += '\n';
			published.body += item.text;
		}
	}
	// A text entry's list (its field) is shown to the host, which draws it but cannot drive it.
	if (published.kind == FrontendScreenKind::NotDrivable && !view.textEntryActive)
		return;
	if (view.list.size() > FrontendMaxEntries) {
		published.kind = FrontendScreenKind::NotDrivable;
		return;
	}
	published.entries = view.list;
	if (view.textEntryActive)
		return;
	// Class lists arrive under the hero selection's kind, so they are told apart by their first
	// entry.
	if (published.kind == FrontendScreenKind::HeroSelection && published.entries.size() >= 3
	    && published.entries.front().text == TranslateText("Warrior"))
		published.kind = FrontendScreenKind::ClassSelection;
}

bool PostFrontendCommand(const FrontendCommand &command)
{
	if (pending || command.serial != published.serial || published.kind == FrontendScreenKind::None
	    || published.kind == FrontendScreenKind::NotDrivable)
		return false;
	switch (command.type) {
	case FrontendCommandType::Back: break;
	case FrontendCommandType::Delete:
		// The index is not checked, because `deleteHero` takes none and acts on the screen's own
		// selection.
		if (published.kind != FrontendScreenKind::HeroSelection || !published.hasDeleteAction)
			return false;
		break;
	case FrontendCommandType::Choose:
	case FrontendCommandType::Focus:
		// The range test must come first, as it guards the subscript.
		if (command.index >= published.entries.size() || !published.entries[command.index].enabled)
			return false;
		break;
	default: return false;
	}
	pending = command;
	return true;
}

bool HasPendingFrontendCommand()
{
	return pending.has_value();
}

void ApplyFrontendCommand(const FrontendScreenView &view, const FrontendScreenActions &actions)
{
	if (!pending)
		return;
	const FrontendCommand command = *pending;
	// Cleared before any callback runs, so a command is used at most once, even when it turns out
	// stale.
	pending.reset();
	if (command.serial != published.serial || currentKind == FrontendScreenKind::None)
		return;
	if (currentKind == FrontendScreenKind::MainMenu)
		Call(actions.restartIdleTimer);

	const auto focus = [&] {
		const std::size_t index = command.index;
		// Checked again because the list may have changed since the command was posted. An entry
		// already selected causes no sound or callbacks.
		if (index >= view.list.size() || !view.list[index].enabled || static_cast<int64_t>(index) == view.selected)
			return;
		Call(actions.scrollTo, index);
		Call(actions.setSelection, index);
		Call(actions.playMoveSound);
		Call(actions.focus, index);
	};
	switch (command.type) {
	case FrontendCommandType::Choose:
		focus();
		if (view.textEntryActive && actions.textEntryEmpty && actions.textEntryEmpty())
			break;
		// Runs even when `focus` returned early, so `select` itself has to refuse disabled
		// entries, as the list screen's `choose` does.
		if (command.index < view.list.size())
			Call(actions.select, static_cast<std::size_t>(command.index));
		break;
	case FrontendCommandType::Focus: focus(); break;
	case FrontendCommandType::Back:
		Call(actions.playBackSound);
		Call(actions.endTextEntry);
		Call(actions.escape);
		break;
	case FrontendCommandType::Delete:
		if (actions.deleteHero && actions.deleteHero())
			Call(actions.playBackSound);
		break;
	}
}

} // namespace morvellian
