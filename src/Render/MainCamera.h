// The camera the scene is seen through: the level camera's first perspective
// camera. The level camera sets it when it is built and must clear it when it
// goes; null while there is none (menus before the first level).
#pragma once

class CPPerspectiveCamera;

extern CPPerspectiveCamera* MainCamera;
