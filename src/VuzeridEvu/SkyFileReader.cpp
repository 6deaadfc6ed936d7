/*
 * Loads a whole sky or cloud file into lines when the reader is made. Callers then walk it with
 * NextLine and read the current line's values by index. Each read clamps to something usable, so a
 * short or unreadable file gives zeros and empty names, not failures.
 */
#include "VuzeridEvu/SkyFileReader.h"

#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"

#include <algorithm>

SkyFileReader::SkyFileReader(const std::string& path)
{
    CPFile file(path, false);
    // On failure m_lines stays empty and m_open false, so every later NextLine returns false and
    // every value reads as 0.
    if (FAILED(file.Load())) {
        file.TraceNotLoaded("nothing: no sky values are read from it");
        return;
    }
    m_open = true;
    CPTextReader reader(file.GetData(), std::int32_t(file.GetSize()));
    std::string line;
    while (reader.ReadLine(line))
        m_lines.push_back(line);
}

bool SkyFileReader::NextLine()
{
    m_values.clear();
    if (m_next >= m_lines.size()) return false;
    // The line is cut at spaces and its first token is dropped as the key, so "Radius 500 2" gives
    // the values "500" and "2".
    CPTokenizer tokenizer(m_lines[m_next++], " ", true);
    std::string token;
    bool key = true;
    while (tokenizer.NextToken(token)) {
        if (!key) m_values.push_back(token);
        key = false;
    }
    return true;
}

const std::string* SkyFileReader::Value(std::size_t index) const
{
    return index < m_values.size() ? &m_values[index] : nullptr;
}

int SkyFileReader::Int(std::size_t index) const
{
    const std::string* value = Value(index);
    return value ? TextToInt(*value) : 0;
}

float SkyFileReader::Float(std::size_t index) const
{
    const std::string* value = Value(index);
    return value ? TextToFiniteFloat(*value) : 0.0f;
}

std::string SkyFileReader::Name(std::size_t index) const
{
    const std::string* value = Value(index);
    return value ? *value : std::string();
}

D3DXVECTOR3 SkyFileReader::Vector() const { return D3DXVECTOR3(Float(0), Float(1), Float(2)); }

std::size_t SkyFileReader::NextCount()
{
    NextLine();
    const int count = Int();
    // "Count 1000000" with 12 lines left returns 12; "Count -3" and a missing line both return 0.
    return count <= 0 ? 0 : std::min<std::size_t>(std::size_t(count), LinesLeft());
}
