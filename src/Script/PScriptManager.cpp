#include "Script/PScriptManager.h"

#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Platform/System/Trace.h"
#include "Script/PLuaScript.h"

#include <cstring>
#include <functional>

CPScriptManager* CPScriptManager::s_instance = nullptr;

namespace {

// Copies without the general replace when the text fits the room the string
// already has, which is the steady state of a reused mailbox entry. The text
// must not lie in the string.
void AssignText(std::string& to, std::string_view from)
{
    if (from.size() > to.capacity()) {
        to.assign(from);
        return;
    }
    to.resize(from.size());
    if (!from.empty()) std::memcpy(to.data(), from.data(), from.size());
}

bool Within(std::string_view text, const std::string& storage)
{
    std::less_equal<const char*> notAfter;
    return notAfter(storage.data(), text.data()) &&
           notAfter(text.data(), storage.data() + storage.capacity());
}

// A text with no separator or quote and nothing to trim at either end is its
// own only field.
bool IsPlainValue(std::string_view text)
{
    if (text.empty() || IsSpace(text.front()) || IsSpace(text.back())) return false;
    for (char c : text)
        if (c == ',' || c == '"') return false;
    return true;
}

} // namespace

SPCommand::SPCommand(std::string_view command, std::string_view paramText)
{
    Assign(command, paramText);
}

void SPCommand::Assign(std::string_view command, std::string_view paramText)
{
    // Texts taken from this entry are copied first: refilling it would
    // overwrite or free them.
    bool own = Within(command, name) || Within(paramText, name);
    for (const std::string& param : params)
        own = own || Within(command, param) || Within(paramText, param);
    if (own) {
        std::string commandCopy(command);
        std::string paramCopy(paramText);
        Assign(commandCopy, paramCopy);
        return;
    }
    AssignText(name, command);
    // Most commands carry one plain value.
    if (IsPlainValue(paramText)) {
        params.resize(1);
        AssignText(params[0], paramText);
        return;
    }
    CPTokenizer tokenizer(std::string(paramText), ",", true);
    std::size_t count = 0;
    std::string field;
    while (tokenizer.NextToken(field)) {
        if (count < params.size())
            params[count].swap(field);
        else
            params.push_back(std::move(field));
        ++count;
    }
    params.resize(count);
}

CPScriptManager::CPScriptManager()
{
    s_instance = this;
}

CPScriptManager::~CPScriptManager()
{
    m_scripts.ForEach([](const std::string&, SmartPtr<CPLuaScript>& script) {
        if (script) script->PostReleaseAll();
    });
    m_categories.clear();
    m_scripts.clear();
    if (s_instance == this) s_instance = nullptr;
}

bool CPScriptManager::LoadList()
{
    CPFile file("Data\\Scripts\\list.dat", false);
    if (FAILED(file.Load())) {
        file.TraceNotLoaded("nothing: no script is listed");
        return false;
    }

    CPTextReader reader(file.GetData(), static_cast<std::int32_t>(file.GetSize()));
    bool complete = true;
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

        // A script that does not load is left out; the ones after it still
        // load, and the result tells that one was missing.
        if (FAILED(script->Load(name))) {
            if (plat::Tracing(plat::kTraceScript))
                plat::TraceLine(plat::kTraceScript, name, "is not loaded: its file cannot be read");
            complete = false;
            continue;
        }

        m_scripts[name] = script;
        for (const std::string& c : categories)
            m_categories[c].push_back(script);
    }
    return complete;
}

SmartPtr<CPLuaScript> CPScriptManager::GetScript(std::string_view name) const
{
    const SmartPtr<CPLuaScript>* script = m_scripts.Find(name);
    return script ? *script : SmartPtr<CPLuaScript>();
}

const std::vector<SmartPtr<CPLuaScript>>* CPScriptManager::GetCategory(std::string_view category) const
{
    return m_categories.Find(category);
}

void CPScriptManager::SendCommandByName(std::string_view script, std::string_view command,
                                        std::string_view params)
{
    const SmartPtr<CPLuaScript>* found = m_scripts.Find(script);
    if (found && *found && (*found)->IsRunning()) (*found)->PostCommand(command, params);
}

void CPScriptManager::SendCommandByCategory(std::string_view category, std::string_view command,
                                            std::string_view params)
{
    const std::vector<SmartPtr<CPLuaScript>>* scripts = m_categories.Find(category);
    if (!scripts) return;
    SPCommand message(command, params);
    for (const SmartPtr<CPLuaScript>& script : *scripts)
        if (script && script->IsRunning()) script->PostCommand(message);
}

void CPScriptManager::SendCommandByObject(const SmartPtr<CPLuaScript>& script, std::string_view command,
                                          std::string_view params)
{
    if (script && script->IsRunning()) script->PostCommand(command, params);
}
