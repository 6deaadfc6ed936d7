#include "Script/PScriptManager.h"

#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Script/PLuaScript.h"

CPScriptManager* CPScriptManager::s_instance = nullptr;

SPCommand::SPCommand(const std::string& command, const std::string& paramText)
{
    Assign(command, paramText);
}

void SPCommand::Assign(const std::string& command, const std::string& paramText)
{
    name = command;
    params.clear();
    // Most commands carry one plain value; it is its own only field.
    if (!paramText.empty() && !IsSpace(paramText.front()) && !IsSpace(paramText.back()) &&
        paramText.find_first_of(",\"") == std::string::npos) {
        params.push_back(paramText);
        return;
    }
    CPTokenizer tokenizer(paramText, ",", true);
    std::string field;
    while (tokenizer.NextToken(field))
        params.push_back(field);
}

CPScriptManager::CPScriptManager()
{
    s_instance = this;
}

CPScriptManager::~CPScriptManager()
{
    for (auto& entry : m_scripts)
        if (entry.second) entry.second->PostReleaseAll();
    m_categories.clear();
    m_scripts.clear();
    if (s_instance == this) s_instance = nullptr;
}

bool CPScriptManager::LoadList()
{
    CPFile file("Data\\Scripts\\list.dat", false);
    if (FAILED(file.Load())) return false;

    CPTextReader reader(file.GetData(), static_cast<std::int32_t>(file.GetSize()));
    std::string line;
    while (reader.ReadLine(line)) {
        // One space between fields; two in a row make an empty field.
        CPTokenizer tokenizer(line, " ", true);
        std::string name;
        std::string kind;
        std::vector<std::string> categories;
        tokenizer.NextToken(name);
        tokenizer.NextToken(kind);
        std::string category;
        while (tokenizer.NextToken(category)) {
            TrimString(category);
            categories.push_back(ToLowerString(category));
        }
        TrimString(name);
        ToLowerString(name);

        SmartPtr<CPLuaScript> script = new CPLuaScript();
        if (kind == "t_system")
            script->SetKind(CPLuaScript::KIND_SYSTEM);
        else if (kind == "t_level")
            script->SetKind(CPLuaScript::KIND_LEVEL);
        else if (kind == "t_interface")
            script->SetKind(CPLuaScript::KIND_INTERFACE);

        if (FAILED(script->Load(name))) return false;

        m_scripts[name] = script;
        for (const std::string& c : categories)
            m_categories[c].push_back(script);
    }
    return true;
}

SmartPtr<CPLuaScript> CPScriptManager::GetScript(const std::string& name) const
{
    auto it = m_scripts.find(name);
    return it == m_scripts.end() ? SmartPtr<CPLuaScript>() : it->second;
}

const std::vector<SmartPtr<CPLuaScript>>* CPScriptManager::GetCategory(const std::string& category) const
{
    auto it = m_categories.find(category);
    return it == m_categories.end() ? nullptr : &it->second;
}

void CPScriptManager::SendCommandByName(const std::string& script, const std::string& command,
                                        const std::string& params)
{
    auto it = m_scripts.find(script);
    if (it != m_scripts.end() && it->second && it->second->IsRunning())
        it->second->PostCommand(command, params);
}

void CPScriptManager::SendCommandByCategory(const std::string& category, const std::string& command,
                                            const std::string& params)
{
    auto it = m_categories.find(category);
    if (it == m_categories.end()) return;
    SPCommand message(command, params);
    for (const SmartPtr<CPLuaScript>& script : it->second)
        if (script && script->IsRunning()) script->PostCommand(message);
}

void CPScriptManager::SendCommandByObject(const SmartPtr<CPLuaScript>& script, const std::string& command,
                                          const std::string& params)
{
    if (script && script->IsRunning()) script->PostCommand(command, params);
}
