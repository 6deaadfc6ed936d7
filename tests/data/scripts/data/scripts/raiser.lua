passes = 1
Update()
passes = 2
error("raised on the second pass")
