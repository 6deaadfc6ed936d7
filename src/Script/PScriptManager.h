// The script list and the routing of commands to script mailboxes.
#pragma once

#include "Core/SmartPtr.h"

#include <string>
#include <unordered_map>
#include <vector>

class CPLuaScript;

// One mailbox entry: a command name and its parameters. The parameters are
// the fields of a text split at "," with quotes honoured; an empty text gives
// none.
struct SPCommand {
    SPCommand() = default;
    SPCommand(const std::string& command, const std::string& paramText);

    // Refills the entry, keeping the room its strings and list already have.
    void Assign(const std::string& command, const std::string& paramText);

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

    // Reads "Data\Scripts\list.dat" and loads every script it names. Stops at
    // the first script that cannot be loaded, keeping those before it. False
    // when the list cannot be read or a script failed.
    bool LoadList();

    // The script of exactly this name (not lower-cased here), or null.
    SmartPtr<CPLuaScript> GetScript(const std::string& name) const;
    // The scripts of a category in list order, or null for an unknown one.
    const std::vector<SmartPtr<CPLuaScript>>* GetCategory(const std::string& category) const;

    // Commands reach running scripts only; anything else drops them.
    void SendCommandByName(const std::string& script, const std::string& command, const std::string& params);
    void SendCommandByCategory(const std::string& category, const std::string& command,
                               const std::string& params);
    void SendCommandByObject(const SmartPtr<CPLuaScript>& script, const std::string& command,
                             const std::string& params);

private:
    CPScriptManager(const CPScriptManager&) = delete;
    CPScriptManager& operator=(const CPScriptManager&) = delete;

    static CPScriptManager* s_instance;

    std::unordered_map<std::string, SmartPtr<CPLuaScript>> m_scripts;
    std::unordered_map<std::string, std::vector<SmartPtr<CPLuaScript>>> m_categories;
};
