/*
 * FindFirst takes every match of the pattern into a vector at once; FindNext steps an index
 * through it, and Select copies that entry's name and attribute into the fields the getters read.
 */
#include "Core/PFileFind.h"

CPFileFind::CPFileFind(const std::string& pattern) : m_pattern(pattern) {}

CPFileFind::~CPFileFind() = default;

HRESULT CPFileFind::FindFirst()
{
    m_matches.clear();
    m_index = 0;
    auto found = plat::FindEntries(m_pattern);
    if (!found || found->empty())
        return E_FAIL;
    m_matches = std::move(*found);
    Select(0);
    return S_OK;
}

bool CPFileFind::FindNext()
{
    // With no matches the test is 1 >= 0, so FindNext before a successful FindFirst returns false.
    if (m_index + 1 >= m_matches.size())
        return false;
    Select(m_index + 1);
    return true;
}

void CPFileFind::Select(std::size_t index)
{
    m_index = index;
    m_name = m_matches[index].name;
    m_attributes = m_matches[index].directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
