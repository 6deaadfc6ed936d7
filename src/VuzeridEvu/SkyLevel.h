// What the sky needs of the level: which level it is, whether it is stopped,
// where the viewer's vehicle is and which way the player faces, and the
// level's sun light, which the sky colours and points every frame. The level
// installs itself while it exists; without a level the sky draws as on an
// ordinary running level with no player and submits no sun.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/D3DXMath.h"

class IPSkyLevel {
public:
    virtual ~IPSkyLevel() = default;

    virtual int GetLevelIndex() const = 0;
    virtual bool IsStopped() const = 0;
    // False when the level has no view player.
    virtual bool GetViewPlayerPosition(D3DXVECTOR3* position) const = 0;
    virtual D3DXVECTOR3 GetPlayerForward() const = 0;
    // Direction and colour of the level's sun light (diffuse = specular =
    // colour, alpha 0).
    virtual void SetSunLight(const D3DXVECTOR3& direction, const plat::D3DCOLORVALUE& colour) = 0;
    // Queues the sun light for the frame while the renderer's queue has room.
    virtual void SubmitSunLight() = 0;

    static IPSkyLevel* Instance() { return s_instance; }
    static void SetInstance(IPSkyLevel* level) { s_instance = level; }

private:
    static inline IPSkyLevel* s_instance = nullptr;
};
