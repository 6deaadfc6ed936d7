// A task: an engine object that the task kernel runs once per pass.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"

#include <cstdint>

class IPTask : public IPMMObject {
public:
    IPTask() = default;

    // False when already running; otherwise clears the kill flag and marks
    // the task running. Derived starts call this after their own set-up.
    virtual bool Start();
    virtual void OnSuspend() {}
    virtual void Update() = 0;
    virtual void OnResume() {}
    // Marks the task for removal: the kernel calls Stop once more at its next
    // visit and takes the task out.
    virtual void Stop();
    virtual std::int32_t GetKind() = 0;
    virtual SmartPtr<IPTask> Clone() { return nullptr; }

    bool IsRunning() const { return m_running; }
    bool IsKilled() const { return m_kill; }
    void SetKill(bool kill) { m_kill = kill; }
    std::int32_t GetPriority() const { return m_priority; }
    void SetPriority(std::int32_t priority) { m_priority = priority; }

protected:
    bool m_running = false;
    bool m_kill = false;
    std::int32_t m_priority = 5000;
};
