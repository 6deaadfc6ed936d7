-- The letterbox of the cut-scenes: shown while a shot plays ("set_active"),
-- with the shot's caption ("set_text", a text key). A key released during
-- a shot that waits for one lets the shot go on.

local bars, pointer = nil, nil
local shown = false

while true do
  while SetNextCommand(globalObject) do
    local command = GetCurrentCommand(globalObject)
    local a = GetCurrentParams(globalObject)
    if command == "add_object" then
      pointer = a
      bars = StringToPointer(a)
    elseif command == "delete_object" then
      Release(StringToPointer(a))
      if a == pointer then bars, pointer, shown = nil, nil, false end
    elseif bars then
      if command == "set_active" then
        shown = (a == "true")
        if not shown then SetText(bars, "caption", " ") end
      elseif command == "set_text" then
        SetTextString(bars, "caption", a)
      elseif command == "any_key" and shown then
        SetAnyKey()
      end
    end
  end
  if bars and shown then UpdateInterface(bars) end
  Update()
end
