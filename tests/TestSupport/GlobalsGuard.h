// Saves the frame globals the engine reads (frame delta and time scale,
// running time, frame number, the frame's spawn count, the weight divisor,
// the particle system count, whether the application is active) and puts
// them back at the end of the scope, whether or not the test failed.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"

#include <cstdint>

namespace kvtest {

class GlobalsGuard {
public:
    GlobalsGuard()
        : m_delta(g_fDeltaTime), m_timeScale(g_fTimeScale), m_total(g_dTotalTime), m_frame(g_nFrameNumber),
          m_spawn(g_nFrameSpawnCount), m_weightDiv(g_nWeightDiv), m_psystems(g_nPSystems), m_appActive(g_bAppActive)
    {
    }
    ~GlobalsGuard()
    {
        g_fDeltaTime = m_delta;
        g_fTimeScale = m_timeScale;
        g_dTotalTime = m_total;
        g_nFrameNumber = m_frame;
        g_nFrameSpawnCount = m_spawn;
        g_nWeightDiv = m_weightDiv;
        g_nPSystems = m_psystems;
        g_bAppActive = m_appActive;
    }
    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;

private:
    float m_delta, m_timeScale;
    double m_total;
    std::int32_t m_frame, m_spawn, m_weightDiv, m_psystems;
    bool m_appActive;
};

} // namespace kvtest
