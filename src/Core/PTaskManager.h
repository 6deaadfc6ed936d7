// The task kernel and the main loop.
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"
#include "Platform/System/Types.h"

#include <list>

// Whether the application is active; only the window procedure writes it.
extern bool g_bAppActive;

class CPTaskManager {
public:
    CPTaskManager();
    virtual ~CPTaskManager();

    static CPTaskManager* GetInstance() { return s_instance; }

    // Starts the task and inserts it behind every active task of equal or
    // lower priority. False for a null task or one whose Start refuses.
    bool AddTask(const SmartPtr<IPTask>& task);
    void SuspendTask(const SmartPtr<IPTask>& task);
    void ResumeTask(const SmartPtr<IPTask>& task);
    void KillAllTasks();

    // The main loop; returns 0 when it ends. After the loop the after-loop
    // hook runs, then the configuration's holders are dropped.
    int Run();

    // A function Run calls once the loop has ended. Areas above the kernel
    // install theirs here (the material manager empties its draw lists).
    using AfterLoopHook = void (*)();
    static void SetAfterLoopHook(AfterLoopHook hook) { s_afterLoopHook = hook; }
    static AfterLoopHook GetAfterLoopHook() { return s_afterLoopHook; }

    // One pass of the main loop. Returns false when the loop ends in it.
    // quitSeen carries the loop's state from pass to pass.
    bool RunPass(bool& quitSeen);

    plat::WindowHandle GetWindow() const { return m_window; }
    void SetWindow(plat::WindowHandle window) { m_window = window; }
    plat::InstanceHandle GetInstanceHandle() const { return m_hInstance; }
    void SetInstanceHandle(plat::InstanceHandle instance) { m_hInstance = instance; }

    const std::list<SmartPtr<IPTask>>& ActiveTasks() const { return m_active; }
    const std::list<SmartPtr<IPTask>>& SuspendedTasks() const { return m_suspended; }

private:
    void InsertActive(const SmartPtr<IPTask>& task);
    void RunActiveTasks();
    void RemoveKilledTasks();

    static CPTaskManager* s_instance;
    static inline AfterLoopHook s_afterLoopHook = nullptr;

    plat::WindowHandle m_window = nullptr;
    plat::InstanceHandle m_hInstance = nullptr;
    std::list<SmartPtr<IPTask>> m_active;
    std::list<SmartPtr<IPTask>> m_suspended;
};
