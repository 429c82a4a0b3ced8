-- A line comment
--[[ A block
comment ]]
local M = {}

local function greet(name, ...)
  local args = { ... }
  print(string.format("Hello, %s! %d", name, #args))
  return name and true or false
end

function M.run(self, n)
  for i = 1, n, 2 do
    if i % 3 == 0 then goto continue end
    print(i, 0x1F, 1e3, [[long
string]])
    ::continue::
  end
  while n > 0 do n = n - 1 end
  repeat n = n + 1 until n >= 3
  local t = setmetatable({}, { __index = function(t, k) return k .. "!" end })
  return t.key, 'single', "double\n"
end

return M
