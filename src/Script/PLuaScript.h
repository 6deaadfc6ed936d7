// One game script: its own Lua state, and a coroutine that runs the script's
// chunk, resumed once per pass of the main loop while the task runs.
#pragma once

#include "Core/PTask.h"
#include "Platform/Types.h"
#include "Script/PScriptManager.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct lua_State;

class CPLuaScript : public IPTask {
public:
    // Kinds from the script list.
    enum : std::int32_t { KIND_NONE = 0, KIND_LEVEL = 1, KIND_INTERFACE = 2, KIND_SYSTEM = 3 };

    CPLuaScript();
    ~CPLuaScript() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return m_className.c_str(); }
    std::int32_t GetKind() override { return m_kind; }

    bool Start() override;
    // One resume of the coroutine.
    void Update() override;

    // Reads "Data\Scripts\<name>.lua" and prepares a fresh state with the
    // chunk loaded into the coroutine. A chunk that does not compile still
    // loads: the script ends at its first resume. A name that could reach
    // outside the scripts folder is refused like a missing file.
    HRESULT Load(const std::string& name);

    void SetKind(std::int32_t kind) { m_kind = kind; }
    const std::string& GetName() const { return m_name; }
    bool IsFinished() const { return m_finished; }
    lua_State* GetState() const { return m_state; }
    lua_State* GetThread() const { return m_thread; }

    // Mailbox: new commands enter at the front, the oldest is at the back.
    void PostCommand(SPCommand command) { m_mailbox.push_front(std::move(command)); }
    void PostCommand(const std::string& command, const std::string& paramText);
    // Drops the current command and makes the next one current. False, with
    // no current command, when the mailbox has run dry; false with the
    // current command left in place when the mailbox is empty.
    bool SetNextCommand();
    // The command being worked on, or null.
    const SPCommand* GetCurrentCommand() const { return m_hasCurrent ? &m_mailbox.back() : nullptr; }
    std::size_t GetMailboxSize() const { return m_mailbox.size(); }

    // "release_all" at the front of the mailbox, running or not, and one more
    // resume when the script has a coroutine.
    void PostReleaseAll();

    // Whether a name from the script list may be used as a file name in the
    // scripts folder.
    static bool IsAcceptableName(const std::string& name);

private:
    void CloseState();
    HRESULT Prepare();

    std::int32_t m_kind = KIND_NONE;
    std::string m_name;
    std::string m_className = "CPLuaScript-";
    lua_State* m_state = nullptr;
    lua_State* m_thread = nullptr;
    std::vector<char> m_text;
    bool m_finished = true;
    // The chunk returned 7 as if it had yielded; the next resume finds the
    // coroutine dead and fails like an error.
    bool m_returned = false;
    std::deque<SPCommand> m_mailbox;
    // The last command taken off the mailbox, kept so that the next one posted
    // reuses its storage instead of allocating afresh every frame.
    SPCommand m_spare;
    bool m_hasCurrent = false;
};
