// The textures of a material, in the order its effect binds them. Blocks are
// shared: equal lists of textures give the same block.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Render/PTexture.h"

#include <cstdint>
#include <vector>

class CPTextureBlock : public IPMMObject {
public:
    explicit CPTextureBlock(const std::vector<SmartPtr<CPTexture>>& textures);
    ~CPTextureBlock() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPTextureBlock"; }

    int GetCount() const { return int(m_textures.size()); }
    CPTexture* GetTexture(int index) const { return m_textures[std::size_t(index)].Get(); }
    const std::vector<SmartPtr<CPTexture>>& GetTextures() const { return m_textures; }

private:
    std::vector<SmartPtr<CPTexture>> m_textures;
};
