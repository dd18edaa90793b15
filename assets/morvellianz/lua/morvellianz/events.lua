-- The game's events. Each entry offers add(handler), remove(handler) and trigger(...).
--
-- The table returned here is the core's: its trigger calls every handler, in the order they were added,
-- over a copy of the list (a handler may add or remove handlers), each one as an entry of its own through
-- the core's callHandler. A mod sees a view of its own (eventsViewFor): its add and remove reach only its
-- own handlers, and its trigger calls only those. A handler that raises an error is reported with its mod,
-- file and line, and every handler of that mod is dropped: the mod adds none again until the next mods
-- reload.

local callHandler = callHandler
-- Kept at load: the library tables of the global environment are the core's.
local ipairs, pairs, type, getmetatable, error = ipairs, pairs, type, getmetatable, error
local move, remove = table.move, table.remove

local names = {
	"GameDrawComplete", "GameStart", "ItemDataLoaded", "UniqueItemDataLoaded", "MonsterDataLoaded",
	"UniqueMonsterDataLoaded", "LoadModsComplete", "OnMonsterTakeDamage", "OnPlayerTakeDamage",
	"OnPlayerGainExperience", "StoreOpened",
}

local lists = {}
local dropped = {}

local function callable(value)
	if type(value) == "function" then
		return true
	end
	local meta = getmetatable(value)
	return type(meta) == "table" and meta.__call ~= nil
end

local function dropMod(mod)
	dropped[mod] = true
	for _, list in pairs(lists) do
		for i = #list, 1, -1 do
			if list[i].mod == mod then
				remove(list, i)
			end
		end
	end
end

for _, name in ipairs(names) do
	lists[name] = {}
end

-- mine(entry) tells the handlers a trigger calls: all of them for the core, a mod's own for its view.
local function fire(name, mine, ...)
	local list = lists[name]
	-- An event without handlers (most of them, most of the time; one fires every frame) makes no copy.
	if #list == 0 then
		return
	end
	local handlers = move(list, 1, #list, 1, {})
	for _, entry in ipairs(handlers) do
		if mine(entry) and (entry.mod == nil or not dropped[entry.mod]) then
			if not callHandler(entry.mod, name, entry.handler, ...) then
				if entry.mod ~= nil then
					dropMod(entry.mod)
				else
					for i = #list, 1, -1 do
						if list[i] == entry then
							remove(list, i)
						end
					end
				end
			end
		end
	end
end

-- The entries of one owner: `mod` (nil for scripts of no mod).
local function entriesFor(mod, all)
	local events = {}
	local function own(entry)
		return all or entry.mod == mod
	end
	for _, name in ipairs(names) do
		local list = lists[name]
		events[name] = {
			add = function(handler)
				if not callable(handler) then
					error("events." .. name .. ".add: the handler must be a function", 2)
				end
				if mod ~= nil and dropped[mod] then
					return
				end
				list[#list + 1] = { mod = mod, handler = handler }
			end,
			remove = function(handler)
				for i = #list, 1, -1 do
					if list[i].handler == handler and own(list[i]) then
						remove(list, i)
					end
				end
			end,
			trigger = function(...)
				fire(name, own, ...)
			end,
		}
	end
	return events
end

-- For the core: a mod whose init script failed, or that was stopped, keeps nothing it registered.
dropModHandlers = dropMod
-- For the core: the view that a mod's require("morvellianz.events") gives.
function eventsViewFor(mod)
	return entriesFor(mod, false)
end

return entriesFor(nil, true)
