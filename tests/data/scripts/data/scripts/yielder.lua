-- Yields by itself: a numeric string "7" counts as Update's mark, 8 does not.
passes = 1
coroutine.yield("7")
passes = 2
coroutine.yield(8)
passes = 3
