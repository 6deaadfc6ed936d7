// The level's per-frame step.
#include "Level/PLevel.h"

void CPLevel::Update() {}
