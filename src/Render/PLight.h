// A device light that follows the game object it hangs from.
#pragma once

#include "Core/PMMObject.h"
#include "Platform/D3D9/D3D9Types.h"

class IPRenderOwner;

class CPLight : public IPMMObject {
public:
    CPLight() = default;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPLight"; }

    // The record with its position moved to the owner's world position; an
    // ownerless light keeps the position it has.
    virtual const plat::D3DLIGHT9* GetLight();

    void SetOwner(IPRenderOwner* owner) { m_pOwner = owner; }
    IPRenderOwner* GetOwner() const { return m_pOwner; }
    // The loader and prototype copies write the record directly.
    plat::D3DLIGHT9& Light() { return m_light; }

private:
    plat::D3DLIGHT9 m_light{};
    IPRenderOwner* m_pOwner = nullptr;
};
