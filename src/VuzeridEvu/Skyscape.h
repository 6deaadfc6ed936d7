// The dynamic sky of a level: a dome whose colours follow a cycle of
// keyframes, sky bodies on their orbits (the first is the sun that lights the
// level), cloud sets between which a schedule switches with an optional
// overcast tint, and on level 12 a night backdrop. The renderer makes one per
// level start and draws it every frame before the scene.
#pragma once

#include "Render/RenderLevel.h"
#include "VuzeridEvu/CloudSchedule.h"
#include "VuzeridEvu/CloudSet.h"
#include "VuzeridEvu/SkyBody.h"
#include "VuzeridEvu/VertexObject.h"
#include "VuzeridEvu/VolumeClouds.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SkyKeyframe {
    // Horizon first, zenith last; components 0..255.
    std::vector<D3DXVECTOR3> gradient;
    float duration = 0;
    float tilt = 0; // radians
    float domeAlpha = 0;
    std::vector<float> bodyAngles; // radians
    std::vector<float> bodyScales;
    std::vector<std::int32_t> bodyEffects;
    std::vector<std::int32_t> bodyTextureAdvance;
    D3DXVECTOR3 ambient{0, 0, 0};
    D3DXVECTOR3 sun{0, 0, 0};
    D3DXVECTOR3 cloudBase{0, 0, 0};
    D3DXVECTOR3 cloudSunlit{0, 0, 0};
    D3DXVECTOR3 fog{0, 0, 0};
    // Three values of each keyframe record that are read and stepped with the
    // rest but drive nothing.
    float unusedValues[3] = {0, 0, 0};
    std::int32_t brighten = 0;
    // Which component the overcast tint keeps: 0, 1 or 2.
    std::int32_t overcastComponent = 0;
};

class Skyscape : public VertexObject, public IPSkyscape {
public:
    Skyscape();
    ~Skyscape() override;

    // Reads "Data\Clouds\<name>". False, with the reason logged, when the sky
    // cannot be drawn: the file is unreadable, has no keyframe or fewer than
    // two gradient colours. Such a sky draws nothing but still hands the
    // level's sun light, as the level set it, to the frame.
    bool Load(const std::string& fileName) override;
    void BuildDome(float radius, int segments, const D3DXVECTOR3& centre, float heightRatio);
    // The sky's frame: advances the day cycle and the cloud schedule, sets the
    // frame's ambient, fog and sun light and the clouds' colours, and draws
    // dome, bodies, backdrop and clouds.
    void Render(float dt) override;
    void BeginTransition();
    void StartScheduleEntry();

    // The colour the overcast tint gives c, keeping the current record's
    // overcast component.
    D3DXVECTOR3 OvercastTint(const D3DXVECTOR3& c) const;

    bool IsUsable() const { return m_usable; }

    VertexObject nightBackdrop;
    float domeRadius = 0;
    std::int32_t domeSegments = 0;
    float domeHeightRatio = 0;
    D3DXVECTOR3 domeCentre{0, 0, 0};
    std::vector<SkyKeyframe> keyframes;
    std::int32_t gradientCount = 0;
    std::int32_t ringsPerSegment = 0;
    SkyKeyframe rates;
    SkyKeyframe current;
    SkyKeyframe weatherTarget;
    std::int32_t keyframeIndex = 0;
    float keyframeTimer = 0;
    float timeScale = 4.0f;
    std::vector<std::unique_ptr<SkyBody>> bodies;
    std::map<std::string, std::unique_ptr<CloudSet>> cloudSets;
    CloudSchedule schedule;
    // The schedule entry in force, as copied from the schedule.
    CloudScheduleEntry entry;
    float scheduleTime = 0;
    float entryDuration = 0;
    std::int32_t entryIndex = 0;
    float fadeValue = 0;
    BYTE fadingIn = 0;
    D3DXVECTOR3 driftDirection{1, 1, 0};
    float driftSpeed = 5.0f;
    std::vector<CloudSet*> activeSets;
    VolumeClouds volumeClouds;

private:
    float Blend() const;
    D3DXVECTOR3 Weathered(const D3DXVECTOR3& currentColour, const D3DXVECTOR3& targetColour) const;
    float RandomEntryDuration() const;
    void StartSchedule(const std::string& scheduleName);
    void ColourDome();
    void LightTheLevel(const SkyBody& sun);
    void SwitchSchedule();

    bool m_usable = false;
};

// Makes the renderer build a Skyscape at every level start.
void InstallSkyscape();
