-- Returns the value Update yields; the chunk is still over.
passes = (passes or 0) + 1
return 7
