// The engine script functions of the interface: LockButton and UnlockButton.
#pragma once

// Adds them to the script host's engine table; call before the scripts are
// loaded.
void RegisterInterfaceEngineFunctions();
