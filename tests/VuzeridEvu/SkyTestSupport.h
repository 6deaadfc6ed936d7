// Sky files written from a few numbers, and a level that records what the
// sky gives it, for the sky tests.
#pragma once

#include "VuzeridEvu/SkyLevel.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kvtest {

class FakeSkyLevel : public IPSkyLevel {
public:
    FakeSkyLevel() { IPSkyLevel::SetInstance(this); }
    ~FakeSkyLevel() override { IPSkyLevel::SetInstance(nullptr); }
    // Copies would install and later clear the instance a second time, so copying is deleted.
    FakeSkyLevel(const FakeSkyLevel&) = delete;
    FakeSkyLevel& operator=(const FakeSkyLevel&) = delete;

    int GetLevelIndex() const override { return index; }
    bool IsStopped() const override { return stopped; }
    bool GetViewPlayerPosition(D3DXVECTOR3* position) const override
    {
        *position = viewer;
        return hasViewer;
    }
    D3DXVECTOR3 GetPlayerForward() const override { return forward; }
    void SetSunLight(const D3DXVECTOR3& direction, const plat::D3DCOLORVALUE& colour) override
    {
        sunDirection = direction;
        sunColour = colour;
        // Tests read sunSets to tell whether the sky set a sun at all, as an unusable sky must
        // not.
        ++sunSets;
    }
    void SubmitSunLight() override { ++submits; }

    int index = 1;
    bool stopped = false;
    bool hasViewer = false;
    D3DXVECTOR3 viewer{0, 0, 0};
    D3DXVECTOR3 forward{0, -1, 0};
    D3DXVECTOR3 sunDirection{0, 0, 0};
    // -1 in every channel marks a colour that SetSunLight never wrote.
    plat::D3DCOLORVALUE sunColour{-1, -1, -1, -1};
    int sunSets = 0;
    int submits = 0;
};

// One keyframe of a sky file. Colours are given once and used for every
// gradient step unless the gradient is given.
struct SkyKey {
    float duration = 60;
    float alpha = 255;
    int overcast = 3;
    // SkyText cycles these rows by index modulo their count, so a one-row gradient fills every
    // step.
    std::vector<std::string> gradient = {"100 150 200", "50 100 200", "10 50 150"};
    std::string sun = "200 190 180", ambient = "60 60 70", cloudSunlit = "250 240 230", cloudBase = "150 150 160",
                fog = "120 130 140";
    int brighten = 0;
    // Per body angles in degrees, cycled by body index in the same way as the gradient.
    std::vector<float> bodyAngles = {90, 270};
    std::vector<int> bodyEffects = {0, 0};
    std::vector<int> bodyAdvance = {0, 0};
};

struct SkySpec {
    float timeScale = 2;
    int start = 0;
    float radius = 900;
    float heightRatio = 0.4f;
    int segments = 16;
    std::string centre = "0 0 -60";
    int gradientCount = 3;
    // Two default keyframes, so the day cycle has somewhere to go.
    std::vector<SkyKey> keys = {SkyKey{}, SkyKey{}};
    // Each body: axis, half size, distance, base angle, textures.
    struct Body {
        std::string axis = "1 0 0";
        float halfSize = 60, distance = 800, baseAngle = 90;
        std::vector<std::string> textures = {"data\\textures\\sun.tga"};
    };
    std::vector<Body> bodies = {Body{}, Body{"1 0 0", 35, 800, 90, {"data\\textures\\moon.tga"}}};
    std::vector<std::string> sets = {"clear.txt", "cumulus.txt"};
    std::string schedule = "schedule1.txt";
};

// Writes a sky file as key-value lines in a fixed order: header, one block per keyframe, one block
// per body, then the set names.
inline std::string SkyText(const SkySpec& spec)
{
    std::string text;
    auto line = [&](const std::string& key, const std::string& value) { text += key + " " + value + "\n"; };
    // %g prints 3 as "3" and 0 as "0", so tests can find lines such as "gradients 3" or "timescale
    // 0" by their text and replace them.
    auto num = [](double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return std::string(buffer);
    };
    line("timescale", num(spec.timeScale));
    line("start", num(spec.start));
    line("radius", num(spec.radius));
    line("height", num(spec.heightRatio));
    line("segments", num(spec.segments));
    line("centre", spec.centre);
    line("texture", "data\\textures\\sky.tga");
    line("effect", "data\\effects\\sky.fx");
    line("gradients", num(spec.gradientCount));
    // Counts for keyframes, bodies and sets come from vector sizes, while the gradient count is
    // independent and may differ from any key's rows.
    line("keyframes", num(double(spec.keys.size())));
    line("bodies", num(double(spec.bodies.size())));
    line("effect0", "data\\effects\\sun.fx");
    line("effect1", "data\\effects\\sun_dim.fx");
    line("sets", num(double(spec.sets.size())));
    line("schedule", spec.schedule);
    for (const SkyKey& key : spec.keys) {
        line("duration", num(key.duration));
        line("alpha", num(key.alpha));
        // Tilt, the three reserved values and each body's scale are written as constants that
        // SkySpec cannot change.
        line("tilt", "0");
        line("overcast", num(key.overcast));
        for (int i = 0; i < spec.gradientCount; ++i)
            line("gradient", key.gradient[std::size_t(i) % key.gradient.size()]);
        line("sun", key.sun);
        line("ambient", key.ambient);
        line("cloudsunlit", key.cloudSunlit);
        line("cloudbase", key.cloudBase);
        line("fog", key.fog);
        for (int i = 0; i < 3; ++i)
            line("reserved", "0");
        line("brighten", num(key.brighten));
        for (std::size_t b = 0; b < spec.bodies.size(); ++b) {
            line("angle", num(key.bodyAngles[b % key.bodyAngles.size()]));
            line("effect", num(key.bodyEffects[b % key.bodyEffects.size()]));
            line("scale", "1");
            line("advance", num(key.bodyAdvance[b % key.bodyAdvance.size()]));
        }
    }
    for (const SkySpec::Body& body : spec.bodies) {
        line("axis", body.axis);
        line("halfsize", num(body.halfSize));
        line("distance", num(body.distance));
        line("baseangle", num(body.baseAngle));
        line("textures", num(double(body.textures.size())));
        for (const std::string& texture : body.textures)
            line("texture", texture);
    }
    for (const std::string& set : spec.sets)
        line("set", set);
    return text;
}

} // namespace kvtest
