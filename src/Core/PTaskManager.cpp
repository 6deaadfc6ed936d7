#include "Core/PTaskManager.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Platform/Window/MessageQueue.h"

#include <algorithm>

bool g_bAppActive = true;

CPTaskManager* CPTaskManager::s_instance = nullptr;

CPTaskManager::CPTaskManager() { s_instance = this; }

CPTaskManager::~CPTaskManager()
{
    // No task's Stop is called here; the entries' references are dropped.
    m_suspended.clear();
    m_active.clear();
    if (s_instance == this)
        s_instance = nullptr;
}

void CPTaskManager::InsertActive(const SmartPtr<IPTask>& task)
{
    auto it = m_active.begin();
    while (it != m_active.end() && (!*it || (*it)->GetPriority() <= task->GetPriority()))
        ++it;
    m_active.insert(it, task);
}

bool CPTaskManager::AddTask(const SmartPtr<IPTask>& task)
{
    if (!task)
        return false;
    if (!task->Start())
        return false;
    InsertActive(task);
    return true;
}

// Entries are emptied rather than erased, so that a task may suspend itself
// or another task from inside its Update while the walk stands on the list;
// the empty entries are dropped at the end of the walk.
void CPTaskManager::SuspendTask(const SmartPtr<IPTask>& task)
{
    if (!task)
        return;
    bool found = false;
    for (auto& entry : m_active)
        if (entry == task)
            found = true;
    if (!found)
        return;
    task->OnSuspend();
    for (auto& entry : m_active)
        if (entry == task)
            entry = nullptr;
    m_suspended.push_back(task);
}

void CPTaskManager::ResumeTask(const SmartPtr<IPTask>& task)
{
    if (!task)
        return;
    bool found = false;
    for (auto& entry : m_suspended)
        if (entry == task)
            found = true;
    if (!found)
        return;
    task->OnResume();
    m_suspended.remove(task);
    InsertActive(task);
}

void CPTaskManager::KillAllTasks()
{
    for (auto& entry : m_active)
        if (entry)
            entry->SetKill(true);
}

void CPTaskManager::RunActiveTasks()
{
    for (auto it = m_active.begin(); it != m_active.end();) {
        if (!*it) {
            ++it;
            continue;
        }
        if ((*it)->IsKilled()) {
            SmartPtr<IPTask> task = *it; // keeps the task alive across Stop
            task->Stop();
            *it = nullptr;
            ++it;
            continue;
        }
        SmartPtr<IPTask> task = *it;
        task->Update();
        ++it; // the next entry is looked up after the call
    }
    m_active.remove(SmartPtr<IPTask>());
}

// In a pass in which the application is inactive no task runs, but the tasks
// already marked for removal are stopped and taken out, so that a quit that
// arrives while the window is minimised still ends the loop.
void CPTaskManager::RemoveKilledTasks()
{
    for (auto it = m_active.begin(); it != m_active.end(); ++it) {
        if (*it && (*it)->IsKilled()) {
            SmartPtr<IPTask> task = *it;
            task->Stop();
            *it = nullptr;
        }
    }
    m_active.remove(SmartPtr<IPTask>());
}

bool CPTaskManager::RunPass(bool& quitSeen)
{
    auto activeEmpty = [this] {
        for (auto& entry : m_active)
            if (entry)
                return false;
        return true;
    };

    if (quitSeen && activeEmpty())
        return false;

    if (!quitSeen) {
        // Every message waiting when the pass begins, in order, so that all
        // the characters typed since the last pass reach the scripts in it;
        // the queue ends the pass's share early where the input devices
        // must read a change before what follows it (MessageQueue.h).
        plat::MessageQueue& queue = plat::MessageQueue::Thread();
        if (queue.Peek()) {
            std::size_t left = std::max<std::size_t>(queue.Waiting(), 1);
            do {
                plat::WindowMessage msg;
                const int got = queue.Get(msg);
                if (got == 0) {
                    quitSeen = true;
                    break;
                }
                // got < 0: the event source failed; there is no message to
                // dispatch.
                if (got < 0) break;
                queue.Translate(msg);
                queue.Dispatch(msg);
            } while (--left > 0 && queue.MoreInPass());
        }
    }

    if (g_bAppActive) {
        if (activeEmpty())
            return false;
        RunActiveTasks();
    } else {
        RemoveKilledTasks();
        g_fDeltaTime = 0.0f;
    }

    IPMMObject::DeletePending();
    return true;
}

int CPTaskManager::Run()
{
    bool quitSeen = false;
    while (RunPass(quitSeen)) {
    }
    if (s_afterLoopHook)
        s_afterLoopHook();
    if (CPDatorManager* config = CPDatorManager::GetInstance())
        config->ReleaseAll();
    return 0;
}
