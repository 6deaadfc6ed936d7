-- Records every command as "name(p1,p2,...)".
log = {}
while true do
  while SetNextCommand(globalObject) do
    local params = table.concat({GetCurrentParams(globalObject)}, ",")
    table.insert(log, GetCurrentCommand(globalObject) .. "(" .. params .. ")")
  end
  Update()
end
