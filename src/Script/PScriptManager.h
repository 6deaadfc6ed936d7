// The script list and the routing of commands to script mailboxes.
#pragma once

#include "Core/SmartPtr.h"
#include "Script/PNameMap.h"

#include <string>
#include <string_view>
#include <vector>

class CPLuaScript;

// One mailbox entry: a command name and its parameters. The parameters are
// the fields of a text split at "," with quotes honoured; an empty text gives
// none.
struct SPCommand {
    SPCommand() = default;
    SPCommand(std::string_view command, std::string_view paramText);

    // Refills the entry, keeping the room its strings and list already have.
    void Assign(std::string_view command, std::string_view paramText);

    std::string name;
    std::vector<std::string> params;
};

class CPScriptManager {
public:
    CPScriptManager();
    // Every script gets "release_all" and one more resume, then the manager
    // drops its references.
    virtual ~CPScriptManager();

    static CPScriptManager* GetInstance() { return s_instance; }

    // Reads "Data\Scripts\list.dat" and loads every script it names. A
    // script that cannot be loaded is left out and the others still load.
    // False when the list cannot be read or a script failed.
    bool LoadList();

    // The script of exactly this name (not lower-cased here), or null.
    SmartPtr<CPLuaScript> GetScript(std::string_view name) const;
    // The scripts of a category in list order, or null for an unknown one.
    // Valid until the list is loaded again.
    const std::vector<SmartPtr<CPLuaScript>>* GetCategory(std::string_view category) const;

    // Commands reach running scripts only; anything else drops them.
    void SendCommandByName(std::string_view script, std::string_view command, std::string_view params);
    // SendCommandByName on the manager when there is one; nothing otherwise.
    static void Post(std::string_view script, std::string_view command, std::string_view params)
    {
        if (s_instance) s_instance->SendCommandByName(script, command, params);
    }
    void SendCommandByCategory(std::string_view category, std::string_view command, std::string_view params);
    void SendCommandByObject(const SmartPtr<CPLuaScript>& script, std::string_view command,
                             std::string_view params);

private:
    CPScriptManager(const CPScriptManager&) = delete;
    CPScriptManager& operator=(const CPScriptManager&) = delete;

    static CPScriptManager* s_instance;

    CPNameMap<SmartPtr<CPLuaScript>> m_scripts;
    CPNameMap<std::vector<SmartPtr<CPLuaScript>>> m_categories;
};
