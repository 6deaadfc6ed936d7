// Lane vehicles, trucks and shooting enemies: one frame each.
#include "Level/PLevel.h"

void CPLevel::DriveLaneVehicle(LevelVehicleSlot&, std::int32_t, std::int32_t, std::int32_t, float, bool) {}
void CPLevel::UpdateTraffic() {}
void CPLevel::UpdateTruck(LevelVehicleSlot&, std::int32_t, std::int32_t, float, bool) {}
void CPLevel::UpdateFighter(LevelVehicleSlot&, std::int32_t, std::int32_t, float) {}
bool CPLevel::TouchesPlayer(CPGameObject&, D3DXVECTOR3*) { return false; }
