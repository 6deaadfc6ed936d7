-- The second fighter of the demo level: the fighters' shared code drives it.
require("Data\\Scripts\\fighter.lua")
RunFighter()
