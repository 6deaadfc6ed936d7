-- Written the Lua 5.0 way: arg in vararg functions, table sizes through the
-- field n, math.mod, string.gfind, nested long brackets, the generic for
-- over a table and collectgarbage with a limit.
local failures = {}
local function check(cond, what)
  if not cond then table.insert(failures, what) end
end

local function count(...)
  return arg.n, arg[1], table.getn(arg)
end
local n, first, size = count("a", nil, "c")
check(n == 3 and size == 3, "arg.n")
check(first == "a", "arg[1]")
check(count(unpack({n = 3; "u"})) == 3, "unpack reads n")

local t = {n = 2; "x", "y", "z"}
check(table.getn(t) == 2, "getn reads n")
table.setn(t, 5)
check(t.n == 5, "setn writes n")
table.insert(t, "w")
check(t[6] == "w" and t.n == 6, "insert appends after n")
table.insert(t, 1, "first")
check(t[1] == "first" and t[2] == "x" and t.n == 7, "insert at a position")
check(table.remove(t) == "w" and t.n == 6, "remove takes the last by n")
check(table.remove(t, 1) == "first" and t[1] == "x" and t.n == 5, "remove at a position")

local u = {}
table.setn(u, 3)
check(table.getn(u) == 3, "setn without n")
table.insert(u, "d")
check(u[4] == "d" and table.getn(u) == 4 and u.n == nil, "insert without n")
local v = {1, 2, 3}
check(table.getn(v) == 3, "getn counts")
local e = {}
check(table.remove(e) == nil and table.getn(e) == 0, "remove from empty")

check(math.mod(7, 3) == 1 and math.mod(-7, 3) == -1, "math.mod")
local words = {}
for w in string.gfind("one two three", "%a+") do
  table.insert(words, w)
end
check(table.getn(words) == 3 and words[3] == "three", "string.gfind")

local long = [[outer [[inner]] end]]
check(long == "outer [[inner]] end", "nested long string")
--[[ a comment [[ with a nested ]] part ]]
local closer = [[a ]=] b [[c]] ]]
check(closer == "a ]=] b [[c]] ", "nested long string holding ]=]")

local sum = 0
for k, v in {a = 1, b = 2} do
  sum = sum + v
end
check(sum == 3, "for over a table")
local seen = 0
for i, v in ipairs({5, 6}) do
  seen = seen + v
end
check(seen == 11, "for over an iterator")

local garbage = {}
for i = 1, 1000 do
  garbage[i] = {i}
end
garbage = nil
local before = gcinfo()
collectgarbage(0)
check(gcinfo() < before, "collectgarbage(0) collects")
collectgarbage()
collectgarbage(1000000)

check(coroutine ~= nil and string ~= nil and math ~= nil and io ~= nil and os ~= nil, "libraries")
check(debug == nil, "no debug library")

if table.getn(failures) == 0 then
  result = "ok"
else
  result = table.concat(failures, ", ")
end
while true do
  Update()
end
