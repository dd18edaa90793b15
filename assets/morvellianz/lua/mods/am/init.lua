-- The built-in mod "am": plays the expansion, with its archives mounted and its rules switched on.
local ashmourn = require("morvellianz.ashmourn")
ashmourn.loadData()
ashmourn.enable()
