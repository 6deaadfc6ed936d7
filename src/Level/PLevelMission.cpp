// Mission end, checkpoints and scripted shots.
#include "Level/PLevel.h"

void CPLevel::FinishMission(bool) {}
void CPLevel::NextCheckpoint() {}
void CPLevel::SetTransformCamera(bool, bool) {}
