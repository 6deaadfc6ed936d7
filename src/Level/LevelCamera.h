// What the player vehicle needs of the level camera: the render camera it is
// drawn through, and the heading the camera follows, which a respawn resets.
// The level camera installs itself while it exists.
#pragma once

class CPPerspectiveCamera;

class IPLevelCamera {
public:
    static IPLevelCamera* GetInstance() { return s_instance; }
    static void SetInstance(IPLevelCamera* camera) { s_instance = camera; }

    // The camera the frame is drawn through, or null.
    virtual CPPerspectiveCamera* GetRenderCamera() = 0;
    // Stores the follow heading (radians) and sets the heading-reset flag:
    // the camera swings round to it.
    virtual void ResetFollowHeading(float heading) = 0;

protected:
    ~IPLevelCamera() = default;

private:
    static inline IPLevelCamera* s_instance = nullptr;
};
