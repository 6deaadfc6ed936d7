-- Records every command as "name(parameters)", the parameters joined by ",". Object addresses are turned
-- back into objects and into text again; a deleted object gets the
-- reference back that its activation handed over.
log = {}
while true do
  while SetNextCommand(globalObject) do
    local name = GetCurrentCommand(globalObject)
    local params = {GetCurrentParams(globalObject)}
    local param = nil
    if params[1] ~= nil then param = table.concat(params, ",") end
    if name == "add_object" or name == "delete_object" or name == "animation_end" then
      local object = StringToPointer(param)
      table.insert(log, name .. "(" .. PointerToString(object) .. ")")
      if name == "delete_object" then Release(object) end
    else
      table.insert(log, name .. "(" .. tostring(param) .. ")")
    end
  end
  Update()
end
