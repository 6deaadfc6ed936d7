// A data folder of cloud files for the cloud tests, and the shared sky state
// put back after each test.
#pragma once

#include "TestSupport.h"
#include "VuzeridEvu/SkySharedState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kvtest {

class CloudFolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::make_unique<TempDir>();
        m_cd = std::make_unique<ScopedChdir>(m_dir->Path());
        m_savedState = GetSkySharedState();
    }

    void TearDown() override
    {
        GetSkySharedState() = m_savedState;
        m_cd.reset();
        m_dir.reset();
    }

    void WriteCloudFile(const std::string& name, const std::string& text)
    {
        m_dir->Write("Data/Clouds/" + name, text);
    }

    void CopyFixture(const std::string& name)
    {
        WriteCloudFile(name, ReadWholeFile(DataDir() / "clouds" / name));
    }

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ScopedChdir> m_cd;
    SkySharedState m_savedState;
};

} // namespace kvtest
