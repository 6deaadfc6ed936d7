/*
 * Start and Stop set the running and kill flags the task kernel reads.
 */
#include "Core/PTask.h"

bool IPTask::Start()
{
    if (m_running)
        return false;
    m_kill = false;
    m_running = true;
    return true;
}

void IPTask::Stop()
{
    m_kill = true;
    m_running = false;
}
