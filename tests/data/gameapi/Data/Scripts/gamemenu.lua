-- Keeps its commands for the tests to read.
while true do coroutine.yield() end
