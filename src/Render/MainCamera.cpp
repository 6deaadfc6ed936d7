#include "Render/MainCamera.h"

// Never destroyed: a camera still held at exit stays alive like every other
// object left after the main loop, and no release runs after the object lists
// are gone.
SmartPtr<CPPerspectiveCamera>& MainCamera = *new SmartPtr<CPPerspectiveCamera>();
