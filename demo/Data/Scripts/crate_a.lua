-- The first crate of the demo level: the crates' shared code drives it.
require("Data\\Scripts\\crate.lua")
RunCrate()
