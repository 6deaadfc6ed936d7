#include "Render/MainCamera.h"

CPPerspectiveCamera* MainCamera = nullptr;
