// One cloud: a cluster of camera-facing textured puffs around a centre. It
// fades in from its rim and out from its centre, and relights its puffs from
// the sky's sun and cloud colours every frame it is updated.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/System/Types.h"

#include <cstdint>
#include <string>
#include <vector>

class VolumeClouds;

struct CloudPuff {
    // Relative to the cloud's centre, already scaled and turned.
    D3DXVECTOR3 position{0, 0, 0};
    std::int32_t atlasColumn = 0;
    std::int32_t atlasRow = 0;
    // Turn of the puff's quad in the view plane, radians.
    float rotation = 0;
    // Away from its anchor point, normalised.
    D3DXVECTOR3 direction{0, 0, 0};
    float halfWidth = 0;
    float halfHeight = 0;
    DWORD cornerColors[4] = {0, 0, 0, 0};
};

class Cloud {
public:
    // Reads "Data\Clouds\<name>", turned about the vertical axis by angle
    // (radians) and scaled by scale. A file that cannot be read leaves no
    // puffs.
    void Load(const std::string& name, float scale, float angle);

    // Advances the fades and adds the visible puffs to the volume clouds.
    void Update(float dt, VolumeClouds& clouds);
    void BuildSprites(VolumeClouds& clouds);
    // The colour of a puff corner at p with normal n.
    DWORD ShadeCorner(const D3DXVECTOR3& p, const D3DXVECTOR3& n) const;

    std::vector<CloudPuff> puffs;
    float fadeA = 0;
    float fadeB = 255;
    BYTE fadingOut = 0;
    BYTE fadingIn = 0;
    float fadeTime1 = 20;
    float fadeTime2 = 20;
    float brightness = 128;
    // Brightness at +2h, +h, 0, -h and -2h from the centre (h: half height).
    float brightnessProfile[5] = {128, 128, 128, 128, 128};
    float halfHeight = 0;
    float radius = 0;
    D3DXVECTOR3 position{0, 0, 0};
    BYTE fading = 0;
    float scale = 0;
    float angle = 0;
    D3DXVECTOR3 basePosition{0, 0, 0};
    BYTE setTransition = 0;
    BYTE relight = 0;
};
