// The frame timer task and the process-wide frame time.
#pragma once

#include "Core/PTask.h"
#include "Platform/System/System.h"

#include <cstdint>

extern float g_fDeltaTime;        // scaled duration of the last frame, seconds
extern double g_dTotalTime;       // sum of all frame deltas since the first start
extern std::int32_t g_nFrameNumber;
extern std::int32_t g_nFrameSpawnCount; // effects spawned in the current frame
extern float g_fTimeScale;        // factor applied to every frame delta

class CPGlobalTimer : public IPTask {
public:
    CPGlobalTimer();
    ~CPGlobalTimer() override;

    static CPGlobalTimer* GetInstance() { return s_instance; }

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPGlobalTimer"; }
    std::int32_t GetKind() override { return 3; }

    bool Start() override;
    void Update() override;
    void OnResume() override;
    // The next frame counts from now: what went before (a level's loading)
    // is no time of play.
    void Restart();

    bool UsesCounter() const { return m_usesCounter; }

private:
    std::int64_t Read();

    static CPGlobalTimer* s_instance;

    bool m_usesCounter = true;
    std::int64_t m_frequency = 0;
    std::int64_t m_lastReading = 0;
    bool m_startedOnce = false;
    // The thread's processors while a reading pins it to the first one.
    plat::ThreadAffinity m_affinity;
};
