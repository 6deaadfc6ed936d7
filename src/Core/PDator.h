// A dator binds one configuration variable to text: it sets the variable from
// text, changes it and gives it back as text.
//
// Numbers are read the way an input stream reads them (leading blanks, an
// optional sign, then the longest number; "1.5" read as an integer is 1) and
// floats are written like printf's %g, always in the "C" locale whatever the
// process locale is, so a config.cfg reads the same on every machine. Text
// that holds no number changes nothing.
#pragma once

#include "Core/PMMObject.h"

#include <cstdint>
#include <string>

class CPDator : public IPMMObject {
public:
    std::uint32_t GetSize() override = 0;
    const char* GetClassName() override = 0;
    // False, with the variable unchanged, when the text holds no number the
    // variable takes.
    virtual bool Set(const std::string& text) = 0;
    virtual void Add(const std::string& text) = 0;
    virtual void Sub(const std::string& text) = 0;
    virtual bool Equals(const std::string& text) = 0;
    virtual bool NotEquals(const std::string& text) = 0;
    virtual bool IsList() = 0;
    virtual std::string ToString() = 0;
    // The text the variable would give after Set(text), the variable left
    // as it is; empty when it takes no number from the text.
    virtual std::string ReadAs(const std::string& text)
    {
        (void)text;
        return {};
    }
};

class CPIntDator : public CPDator {
public:
    explicit CPIntDator(std::int32_t* variable) : m_variable(variable) {}

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPDator"; }
    bool Set(const std::string& text) override;
    // The sums saturate at the ends of the 32-bit range.
    void Add(const std::string& text) override;
    void Sub(const std::string& text) override;
    bool Equals(const std::string& text) override { return ToString() == text; }
    bool NotEquals(const std::string& text) override { return !Equals(text); }
    bool IsList() override { return false; }
    std::string ToString() override;
    std::string ReadAs(const std::string& text) override;

private:
    std::int32_t* m_variable;
};

class CPFloatDator : public CPDator {
public:
    explicit CPFloatDator(float* variable) : m_variable(variable) {}

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPDator"; }
    bool Set(const std::string& text) override;
    void Add(const std::string& text) override;
    void Sub(const std::string& text) override;
    bool Equals(const std::string& text) override { return ToString() == text; }
    bool NotEquals(const std::string& text) override { return !Equals(text); }
    bool IsList() override { return false; }
    std::string ToString() override;
    std::string ReadAs(const std::string& text) override;

private:
    float* m_variable;
};
