-- The game's events. Each entry offers add(handler), remove(handler) and trigger(...).
--
-- A handler belongs to the mod whose code added it. trigger calls the handlers in the order they were
-- added, over a copy of the list (a handler may add or remove handlers), each one as an entry of its own
-- through the core's callHandler. A handler that raises an error is reported with its mod, file and
-- line, and every handler of that mod is dropped: the mod adds none again until the next mods reload.

local callHandler, currentMod = callHandler, currentMod
-- The library functions are kept at load: mods share the library tables and may change them.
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

local events = {}
for _, name in ipairs(names) do
	local list = {}
	lists[name] = list
	events[name] = {
		add = function(handler)
			if not callable(handler) then
				error("events." .. name .. ".add: the handler must be a function", 2)
			end
			local mod = currentMod()
			if mod ~= nil and dropped[mod] then
				return
			end
			list[#list + 1] = { mod = mod, handler = handler }
		end,
		remove = function(handler)
			for i = #list, 1, -1 do
				if list[i].handler == handler then
					remove(list, i)
				end
			end
		end,
		trigger = function(...)
			-- An event without handlers (most of them, most of the time; one fires every frame) makes no copy.
			if #list == 0 then
				return
			end
			local handlers = move(list, 1, #list, 1, {})
			for _, entry in ipairs(handlers) do
				if entry.mod == nil or not dropped[entry.mod] then
					if not callHandler(entry.mod, name, entry.handler, ...) then
						if entry.mod ~= nil then
							dropMod(entry.mod)
						else
							events[name].remove(entry.handler)
						end
					end
				end
			end
		end,
	}
end

-- For the core: a mod whose init script failed keeps nothing it registered.
dropModHandlers = dropMod

return events
