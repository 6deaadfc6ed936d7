#include "Core/PGlobalTimer.h"

#include "Platform/System/System.h"

float g_fDeltaTime = 0.0f;
double g_dTotalTime = 0.0;
std::int32_t g_nFrameNumber = 0;
std::int32_t g_nFrameSpawnCount = 0;
float g_fTimeScale = 1.0f;

CPGlobalTimer* CPGlobalTimer::s_instance = nullptr;

CPGlobalTimer::CPGlobalTimer() { s_instance = this; }

CPGlobalTimer::~CPGlobalTimer()
{
    if (s_instance == this)
        s_instance = nullptr;
}

// Reads the counter with the thread pinned to the first processor, so that
// readings taken on different processors are never mixed; without a counter,
// the millisecond clock.
std::int64_t CPGlobalTimer::Read()
{
    if (!m_usesCounter)
        return plat::TimeGetTime();
    // The whole set is kept, however many processors the machine has.
    const bool saved = m_affinity.Save();
    if (saved) plat::PinThreadToProcessor(0);
    std::int64_t reading = 0;
    plat::QueryPerformanceCounter(&reading);
    if (saved) m_affinity.Restore();
    return reading;
}

bool CPGlobalTimer::Start()
{
    if (!m_startedOnce) {
        g_nFrameNumber = 0;
        g_nFrameSpawnCount = 0;
        g_dTotalTime = 0.0;
        m_startedOnce = true;
    }
    std::int64_t frequency = 0;
    m_usesCounter = plat::QueryPerformanceFrequency(&frequency);
    if (m_usesCounter)
        m_frequency = frequency;
    m_lastReading = Read();
    g_fDeltaTime = 0.0f;
    return IPTask::Start();
}

void CPGlobalTimer::Update()
{
    g_nFrameSpawnCount = 0;
    ++g_nFrameNumber;

    std::int64_t reading = Read();
    double delta;
    if (m_usesCounter) {
        delta = static_cast<double>(reading - m_lastReading) / static_cast<double>(m_frequency);
    } else {
        // The unsigned 32-bit difference counts a wrap of the clock correctly.
        std::uint32_t elapsed = static_cast<std::uint32_t>(reading) - static_cast<std::uint32_t>(m_lastReading);
        delta = elapsed * 0.001;
    }
    m_lastReading = reading;

    g_fDeltaTime = static_cast<float>(delta * g_fTimeScale);
    g_dTotalTime += g_fDeltaTime;
}

void CPGlobalTimer::OnResume() { Restart(); }

void CPGlobalTimer::Restart() { m_lastReading = Read(); }
