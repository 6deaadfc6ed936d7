-- Records every command it reads as "name(p1|p2|...)" and the number of
-- passes it has run.
log = {}
passes = 0
while true do
  passes = passes + 1
  while SetNextCommand(globalObject) do
    local params = {GetCurrentParams(globalObject)}
    table.insert(log, GetCurrentCommand(globalObject) .. "(" .. table.concat(params, "|") .. ")")
  end
  Update(1, "two")
end
