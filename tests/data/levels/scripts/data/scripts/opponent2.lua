-- Records every command as "name(parameters)" and releases the object it was
-- given on "delete_object" (the reference its activation handed over).
log = {}
while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local params = table.concat({GetCurrentParams(globalObject)}, ",")
    table.insert(log, command .. "(" .. params .. ")")
    if command == "delete_object" then Release(StringToPointer(params)) end
  end
  Update()
end
