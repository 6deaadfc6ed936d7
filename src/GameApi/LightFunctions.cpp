#include "GameApi/LightFunctions.h"

#include "GameApi/GuiFunctionSupport.h"
#include "Level/PLevel.h"
#include "Render/PRender.h"

namespace {

// The fifteen sun values scripts see, in order: diffuse, specular and
// ambient red, green, blue, alpha, then the direction.
float* SunValue(plat::D3DLIGHT9& light, int i)
{
    plat::D3DCOLORVALUE* colours[3] = {&light.Diffuse, &light.Specular, &light.Ambient};
    if (i < 12) {
        plat::D3DCOLORVALUE& c = *colours[i / 4];
        float* channels[4] = {&c.r, &c.g, &c.b, &c.a};
        return channels[i % 4];
    }
    float* direction[3] = {&light.Direction.x, &light.Direction.y, &light.Direction.z};
    return direction[i - 12];
}

constexpr int kSunValues = 15;

int GetLight(lua_State* L)
{
    CPLevel* level = GetLevel();
    if (!level) {
        ReportMissing("GetLight", "level");
        return 0;
    }
    for (int i = 0; i < kSunValues; ++i)
        PushNumber(L, *SunValue(level->sunLight, i));
    return kSunValues;
}

// The renderer takes the sun from the level every frame, so the change shows
// from the next frame on. A refused value keeps the one the sun has.
int SetLight(lua_State* L)
{
    CPLevel* level = GetLevel();
    if (!level) {
        ReportMissing("SetLight", "level");
        return 0;
    }
    for (int i = 0; i < kSunValues; ++i)
        if (const std::optional<float> value = ReadFloat(L, i + 1, "SetLight"))
            *SunValue(level->sunLight, i) = *value;
    return 0;
}

int SetLightCoeff(lua_State* L)
{
    CPRender* render = GetRender();
    const std::optional<float> coefficient = ReadFloat(L, 1, "SetLightCoeff");
    if (render && coefficient) render->SetLightCoefficient(*coefficient);
    return 0;
}

int SetRadialBlur(lua_State* L)
{
    CPRender* render = GetRender();
    const std::optional<float> amount = ReadFloat(L, 1, "SetRadialBlur");
    if (render && amount) render->SetRadialBlur(*amount);
    return 0;
}

const SPScriptFunction s_lightFunctions[] = {
    {"GetLight", GetLight},
    {"SetLight", SetLight},
    {"SetLightCoeff", SetLightCoeff},
    {"SetRadialBlur", SetRadialBlur},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetLightFunctions()
{
    return s_lightFunctions;
}
