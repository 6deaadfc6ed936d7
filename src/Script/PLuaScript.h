// One game script: its own Lua state, and a coroutine that runs the script's
// chunk, resumed once per pass of the main loop while the task runs.
#pragma once

#include "Core/PTask.h"
#include "Platform/System/Types.h"
#include "Script/PScriptManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
    // loads: the script ends at its first resume. The name may name a
    // sub-folder ("ai\truck"); one that could reach outside the scripts
    // folder is refused like a missing file.
    HRESULT Load(const std::string& name);

    void SetKind(std::int32_t kind) { m_kind = kind; }
    const std::string& GetName() const { return m_name; }
    bool IsFinished() const { return m_finished; }
    lua_State* GetState() const { return m_state; }
    lua_State* GetThread() const { return m_thread; }

    // Mailbox: new commands enter at the front, the oldest is at the back. A
    // mailbox holding MAX_MAILBOX_COMMANDS (Script/Limits.h) drops what comes
    // until the script reads.
    void PostCommand(const SPCommand& command)
    {
        if (m_mailboxSize < m_mailboxCapacity)
            NewEntry() = command;
        else
            GrowAndPost(SPCommand(command));
    }
    void PostCommand(std::string_view command, std::string_view paramText)
    {
        if (m_mailboxSize < m_mailboxCapacity)
            NewEntry().Assign(command, paramText);
        else
            GrowAndPost(SPCommand(command, paramText));
    }
    // Drops the current command and makes the next one current. False, with
    // no current command, when the mailbox has run dry; false with the
    // current command left in place when the mailbox is empty.
    bool SetNextCommand()
    {
        if (m_mailboxSize == 0) return false;
        if (m_hasCurrent) {
            m_mailboxBack = (m_mailboxBack + 1) & (m_mailboxCapacity - 1);
            --m_mailboxSize;
        }
        m_hasCurrent = m_mailboxSize != 0;
        return m_hasCurrent;
    }
    // The command being worked on, or null. Valid until the next command is
    // taken or posted.
    const SPCommand* GetCurrentCommand() const { return m_hasCurrent ? &m_mailbox[m_mailboxBack] : nullptr; }
    // The commands waiting, the current one included.
    std::size_t GetMailboxSize() const { return m_mailboxSize; }

    // "release_all" at the front of the mailbox, running or not, and one more
    // resume when the script has a coroutine.
    void PostReleaseAll();

    // Whether a name from the script list may be used as a file name in the
    // scripts folder.
    static bool IsAcceptableName(const std::string& name);

private:
    void CloseState();
    HRESULT Prepare();
    // The free entry at the front of the mailbox, to be filled in place.
    SPCommand& NewEntry()
    {
        std::size_t at = (m_mailboxBack + m_mailboxSize++) & (m_mailboxCapacity - 1);
        return m_mailbox[at];
    }
    // The entry is built before the ring moves, since what it was built from
    // may lie in the ring (a script posting its current command again).
    void GrowAndPost(SPCommand&& command);

    // What every pass and every command touches comes first, next to the
    // task's own flags.
    lua_State* m_thread = nullptr;
    bool m_finished = true;
    // The chunk returned 7 as if it had yielded; the next resume finds the
    // coroutine dead and fails like an error.
    bool m_returned = false;
    bool m_hasCurrent = false;
    // The mailbox is a ring whose size is a power of two, oldest entry at
    // m_mailboxBack. Entries taken off keep their storage for the commands
    // posted after them, so a steady flow of commands allocates nothing.
    std::unique_ptr<SPCommand[]> m_mailbox;
    std::size_t m_mailboxCapacity = 0;
    std::size_t m_mailboxBack = 0;
    std::size_t m_mailboxSize = 0;

    std::int32_t m_kind = KIND_NONE;
    lua_State* m_state = nullptr;
    std::string m_name;
    std::string m_className = "CPLuaScript-";
    std::vector<char> m_text;
};
