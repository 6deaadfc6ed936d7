-- Ends itself through StopScript; the call still returns.
passes = 1
Update()
StopScript(globalObject)
passes = 2
Update()
passes = 3
