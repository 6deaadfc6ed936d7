-- Hands one value to every engine function that takes an object and gives
-- back what each answered, as text: the results joined by "|", "-" for none.
local function answer(...)
    local count = select("#", ...)
    if count == 0 then return "-" end
    local parts = {}
    for i = 1, count do parts[i] = tostring((select(i, ...))) end
    return table.concat(parts, "|")
end

function Answers(object)
    local answers = {}
    answers.SetNextCommand = answer(SetNextCommand(object))
    answers.GetCurrentCommand = answer(GetCurrentCommand(object))
    answers.GetCurrentParams = answer(GetCurrentParams(object))
    answers.SendCommandByObject = answer(SendCommandByObject(object, "poke", "1"))
    answers.AddRef = answer(AddRef(object))
    answers.Release = answer(Release(object))
    answers.StopScript = answer(StopScript(object))
    return answers
end
