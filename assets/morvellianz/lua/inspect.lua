-- inspect(value [, options]): a readable text of any value, tables written out with their nested tables.
-- options.depth limits the nesting (deeper tables show as {...}); options.indent is the indentation text
-- (two spaces by default; "" writes everything on one line). A table met again is shown as <table N>,
-- where N numbers the tables in the order they were first written.

local function isIdentifier(key)
	return type(key) == "string" and key:match("^[%a_][%w_]*$") ~= nil
end

local function sortKeys(a, b)
	local ta, tb = type(a), type(b)
	if ta ~= tb then
		return ta < tb
	end
	if ta == "number" or ta == "string" then
		return a < b
	end
	return tostring(a) < tostring(b)
end

local function inspect(value, options)
	options = options or {}
	local maxDepth = options.depth or math.huge
	local indent = options.indent or "  "
	local newline = indent == "" and " " or "\n"
	local seen, count = {}, 0
	local out = {}

	local function put(text)
		out[#out + 1] = text
	end

	local function write(v, depth)
		local kind = type(v)
		if kind == "string" then
			put(string.format("%q", v))
		elseif kind ~= "table" then
			put(tostring(v))
		elseif seen[v] then
			put("<table " .. seen[v] .. ">")
		elseif depth >= maxDepth then
			put("{...}")
		else
			count = count + 1
			seen[v] = count
			local keys, length = {}, #v
			for k in pairs(v) do
				if not (math.type(k) == "integer" and k >= 1 and k <= length) then
					keys[#keys + 1] = k
				end
			end
			table.sort(keys, sortKeys)
			if length == 0 and #keys == 0 then
				put("{}")
				return
			end
			local pad = indent == "" and "" or string.rep(indent, depth + 1)
			put("{" .. newline)
			local first = true
			local function separator()
				if not first then
					put("," .. newline)
				end
				first = false
				put(pad)
			end
			for i = 1, length do
				separator()
				write(v[i], depth + 1)
			end
			for _, k in ipairs(keys) do
				separator()
				if isIdentifier(k) then
					put(k)
				else
					put("[")
					write(k, depth + 1)
					put("]")
				end
				put(" = ")
				write(v[k], depth + 1)
			end
			put(newline .. (indent == "" and "" or string.rep(indent, depth)) .. "}")
		end
	end

	write(value, 0)
	return table.concat(out)
end

return inspect
