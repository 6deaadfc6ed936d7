// One compiled effect file of "Data\Effects", named by its specification: the
// file name, then options after commas ("shared" compiles it into the shared
// parameter pool). Its texture parameters are "tex0", "tex1", ... up to the
// first one the effect does not have.
#pragma once

#include "Core/PMMObject.h"
#include "Platform/Effect/Effect.h"
#include "Render/PDeviceListener.h"

#include <cstdint>
#include <string>
#include <vector>

class CPTextureBlock;

class CPEffect : public IPMMObject, public IPDeviceListener {
public:
    CPEffect();
    ~CPEffect() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override;

    // False when the effect could not be compiled. A missing file is
    // replaced by "simple.fx" (outside the pool); a file that does not
    // compile is not.
    bool Load(const std::string& specification);

    // Binds the block's textures to tex0, tex1, ... as far as both go.
    // Nothing happens for an effect that has no compiled effect.
    void SetTextures(const CPTextureBlock* block);

    void OnLostDevice() override;
    void OnResetDevice() override;

    // Null when loading failed; the frame draws nothing with such an effect.
    plat::CEffect* GetEffect() const { return m_pEffect; }
    bool HasEffect() const { return m_pEffect != nullptr; }
    const std::string& GetSpecification() const { return m_sSpecification; }
    bool IsShared() const { return m_bShared; }
    const std::vector<plat::D3DXHANDLE>& GetTextureParameters() const { return m_textureParameters; }

private:
    std::vector<plat::D3DXHANDLE> m_textureParameters;
    plat::CEffect* m_pEffect = nullptr;
    std::string m_sSpecification;
    std::string m_sClassName;
    bool m_bShared = false;
};
