// Mission end, checkpoints, scripted shots and the level's stop.
#include "Level/PLevel.h"

void CPLevel::FinishMission(bool) {}
void CPLevel::NextCheckpoint() {}
void CPLevel::SetTransformCamera(bool, bool) {}
void CPLevel::StopLevel() {}
