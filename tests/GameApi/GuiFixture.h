// The interface fixture with the GameApi layouts in its data folder and a
// Lua state that runs case tables with every family registered.
#pragma once

#include "GameApi/GuiCases.h"
#include "Interface/InterfaceFixture.h"
#include "TestSupport.h"

#include <filesystem>
#include <memory>

namespace guitest {

class GuiFixture : public kvtest::InterfaceFixture {
protected:
    void SetUp() override
    {
        kvtest::InterfaceFixture::SetUp();
        for (const auto& entry : std::filesystem::directory_iterator(kvtest::DataDir() / "gameapi/interface"))
            std::filesystem::copy_file(entry.path(), m_dir->Path() / "Data/Interface" / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        m_lua = std::make_unique<LuaCases>();
    }

    void TearDown() override
    {
        m_lua.reset();
        kvtest::InterfaceFixture::TearDown();
    }

    std::unique_ptr<LuaCases> m_lua;
};

} // namespace guitest
