// The camera the scene is seen through: the level camera's first perspective
// camera. The level camera sets it when it is built and clears it when it
// goes; null while there is none (menus before the first level). It holds a
// reference, so a camera the level drops is never read after it is freed.
#pragma once

#include "Core/SmartPtr.h"
#include "Render/PPerspectiveCamera.h"

extern SmartPtr<CPPerspectiveCamera>& MainCamera;
