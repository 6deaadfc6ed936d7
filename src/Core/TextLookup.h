#pragma once

#include <string>

// Texts by key for everything that shows words on screen (interface layouts,
// fonts, item names). The game database answers once it exists; until then
// no text is installed and every key reads as empty text, as an unknown key
// does.
class IPTextLookup {
public:
    virtual ~IPTextLookup() = default;
    virtual std::string GetText(const std::string& key) = 0;

    static IPTextLookup* Instance() { return s_instance; }
    static void SetInstance(IPTextLookup* lookup) { s_instance = lookup; }

    // The text of a key through the installed lookup, empty without one.
    static std::string Lookup(const std::string& key) { return s_instance ? s_instance->GetText(key) : std::string(); }

private:
    static inline IPTextLookup* s_instance = nullptr;
};
