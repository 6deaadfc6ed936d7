// The level's stop.
#include "Level/PLevel.h"

void CPLevel::StopLevel() {}
