// The level's queue of camera shots: cut-scenes and the level intro. Each
// shot holds the camera for a while on a target object (or a fixed point),
// orbiting it, with an optional caption in the letterbox stripes. While the
// queue plays the camera shows its manual view, the HUD is hidden and the
// stripes shown; after the last shot everything comes back.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "World/PGameObject.h"

#include <cstdint>
#include <string>
#include <vector>

struct CameraShot {
    float duration = 0.0f;
    // Held for as long as the shot is queued.
    SmartPtr<CPGameObject> target;
    // In the target's own frame; without a target a world position.
    D3DXVECTOR3 eyeOffset{0, 0, 0};
    // Looked at and orbited when there is no target.
    D3DXVECTOR3 lookAt{0, 0, 0};
    D3DXVECTOR3 up{0, 0, 0};
    float rotationSpeed = 0.0f; // radians per second about z
    float fov = 0.0f;           // degrees
    std::string caption;
    // The shot also waits for the any-key flag.
    bool wait = false;
};

class CPCameraSequence {
public:
    CPCameraSequence() = default;
    virtual ~CPCameraSequence() = default;

    void AddShot(float duration, CPGameObject* target, const D3DXVECTOR3& eyeOffset,
                 const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up, float rotationSpeed, float fov,
                 const std::string& caption, bool wait);
    // Plays from the first shot.
    void Start();
    // One frame of the current shot; called by the level update while the
    // queue plays. A queue with nothing left finishes at once.
    void Play();
    void Finish();
    // Drops every shot and stops without finishing (nothing is posted).
    void Empty();

    bool IsPlaying() const { return playing; }
    const std::vector<CameraShot>& GetShots() const { return shots; }
    std::int32_t GetIndex() const { return index; }
    float GetShotTime() const { return shotTime; }

    bool gameOver = false;
    std::vector<CameraShot> shots;
    float shotTime = 0.0f;
    bool playing = false;
    std::int32_t index = 0;
    bool savedManualView = false;
};
