-- Does not compile.
passes = 1
while true do
  Update(
end
