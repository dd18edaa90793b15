#pragma once
// The objects' services: what level creation, the game loop and leaving a level call, and what the
// object code asks of the object Parts that are not built yet.
//
// Callers reach them through `GetObjectServices()`. Real: the level's object graphics, the objects of a new
// level, the quest and set-piece arrangements, and the clearing and freeing of both. Least here, and
// installed by the game from the objects' actions: the per-tick update and the breaking of crosses by
// missiles. Tests install a recording or scripted implementation with `SetObjectServices`.
#include <expected>
#include <string>

#include "objects/object.hpp"
#include "objects/object_placement.hpp"

namespace morvellian {

class ObjectServices {
public:
	virtual ~ObjectServices() = default;

	/// Before the objects of a new dungeon level: the graphics it needs (`LoadLevelObjectGraphics`).
	virtual std::expected<void, std::string> LoadObjectGraphics();
	/// The objects of a new dungeon level (`InitLevelObjects`).
	virtual void InitObjects();
	/// A level without objects (the town).
	virtual void ClearObjects();
	/// Leaving a level, after the monster and missile graphics.
	virtual void FreeObjectGraphics();
	/// Once per tick on a dungeon level. Least: objects neither animate nor act yet.
	virtual void UpdateObjects() { }

	/// A quest or set-piece arrangement at its point of the placement (`PlaceQuestObjectStep`).
	virtual void PlaceQuestObjects(QuestObjectStep step);
	/// A missile stopped on a breakable, whole object: a cross breaks. Least: nothing breaks.
	virtual void BreakCross(DungeonObject &object) { (void)object; }
};

ObjectServices &GetObjectServices();
/// Installs the services (null: the built-in ones); returns the previous installed ones.
ObjectServices *SetObjectServices(ObjectServices *services);

} // namespace morvellian
