// Silences every live sound, as the level's stop needs. The audio side
// installs it; without one there is nothing to stop.
#pragma once

class IPSoundStopper {
public:
    static IPSoundStopper* GetInstance() { return s_instance; }
    static void SetInstance(IPSoundStopper* stopper) { s_instance = stopper; }

    // Stops every sound where it is.
    virtual void StopSounds() = 0;

protected:
    ~IPSoundStopper() = default;

private:
    static inline IPSoundStopper* s_instance = nullptr;
};
