// The EMP burst: its damage falling off with distance, its light record and
// its lifetime.
#include "Weapons/PShotEmp.h"
#include "WeaponsTestSupport.h"

namespace {

using namespace weaponstest;

class Emp : public WeaponsWorld {};

TEST_F(Emp, DamagesByDistanceWithinItsRadius)
{
    StartWith("emp emp emp;2;1,0.5,0;10;0.6;none\n");
    struct Case {
        D3DXVECTOR3 at;
        float life; // of 100
    } cases[] = {
        {D3DXVECTOR3(4, 0, 0), 88},      // 12 taken
        {D3DXVECTOR3(0, -2, 0), 84},     // 16 taken
        {D3DXVECTOR3(0, 0, 5), 90},      // straight above: damaged all the same
        {D3DXVECTOR3(10.5f, 0, 0), 100}, // bounds meet the sphere, centre outside: 0
        {D3DXVECTOR3(12, 0, 0), 100},    // not found at all
    };
    for (const Case& c : cases)
        level.targets.push_back(MakeTarget("target", c.at));
    weapons->Spawn("emp", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FLOAT_EQ(level.targets[i]->GetLife(), cases[i].life) << i;
}

TEST_F(Emp, LightsInItsColourAndLivesForItsDuration)
{
    StartWith("emp emp emp;2;1,0.5,0;10;0.1;none\n"
              "blue emp emp;2;1,0.5;4;0;none\n");
    weapons->Spawn("emp", D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    weapons->Spawn("blue", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    CPShotEmp* emp = Active<CPShotEmp>(0);
    CPShotEmp* blue = Active<CPShotEmp>(1);
    ASSERT_TRUE(emp && blue);
    const plat::D3DLIGHT9& light = emp->GetLightRecord();
    EXPECT_EQ(light.Type, plat::D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light.Diffuse.r, 20.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 10.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(light.Specular.g, 10.0f);
    EXPECT_FLOAT_EQ(light.Range, 300.0f);
    EXPECT_FLOAT_EQ(light.Attenuation1, 0.5f);
    EXPECT_FLOAT_EQ(light.Position.z, 3.5f);
    EXPECT_FLOAT_EQ(blue->GetLightRecord().Diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(blue->GetLightRecord().Range, 120.0f);

    Step(0.04f); // duration 0 ends at the first update
    EXPECT_EQ(weapons->GetActive().size(), 1u);
    Step(0.04f);
    EXPECT_EQ(weapons->GetActive().size(), 1u);
    Step(0.04f); // the timer passes 0.1
    EXPECT_TRUE(weapons->GetActive().empty());
}

} // namespace
