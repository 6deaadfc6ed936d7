// A game object stand-in for the render-object tests, and a fixture that
// sweeps deferred deletions after each test.
#pragma once

#include "Core/PMMObject.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PRenderOwner.h"
#include "Render/Vertex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvtest {

// Implements the render-owner interface from plain public fields, so a test decides what each
// getter returns by assigning the field, with no game object behind it.
class FakeOwner : public IPRenderOwner {
public:
    // The world matrix starts as the identity, so an owner that has not been moved sits at the
    // origin, unturned.
    FakeOwner() { D3DXMatrixIdentity(&world); }

    const D3DXMATRIX& GetWorldMatrix() const override { return world; }
    bool IsMoved() const override { return moved; }
    void ClearMoved() override { moved = false; }
    D3DXQUATERNION GetRootRotation() const override { return rootRotation; }
    bool IsVisible() const override { return visible; }
    std::int32_t GetRenderKind() const override { return kind; }
    IPRenderable* GetRenderable() const override { return renderable; }
    CPLight* GetLight() const override { return light; }
    bool HasShadow() const override { return shadow; }
    int GetChildCount() const override { return int(children.size()); }
    IPRenderOwner* GetChild(int index) const override { return children[std::size_t(index)]; }
    const std::string& GetName() const override { return name; }

    // Writes only the translation row of the world matrix (_41, _42, _43), leaving its rotation
    // part as it is. It also raises the moved flag, so the next IsMoved reports true until
    // ClearMoved is called.
    void MoveTo(float x, float y, float z)
    {
        world._41 = x;
        world._42 = y;
        world._43 = z;
        moved = true;
    }

    D3DXMATRIX world;
    bool moved = false;
    // The identity quaternion: the owner's root starts unturned.
    D3DXQUATERNION rootRotation{0, 0, 0, 1};
    bool visible = true;
    std::int32_t kind = RENDERKIND_MESH;
    IPRenderable* renderable = nullptr;
    CPLight* light = nullptr;
    bool shadow = false;
    std::vector<IPRenderOwner*> children;
    std::string name = "owner";
};

// Deletions are deferred, so DeletePending runs after each test to destroy what that test released
// before the next test starts.
class SweepFixture : public ::testing::Test {
protected:
    void TearDown() override { IPMMObject::DeletePending(); }
};

// The vertex is zero-initialised first, so every field not set here, such as the normal, stays
// zero. The default diffuse is opaque white.
inline SPVertex MakeVertex(float x, float y, float z, DWORD diffuse = 0xFFFFFFFFu, float u = 0, float v = 0)
{
    SPVertex vertex{};
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.diffuse = diffuse;
    vertex.u0 = u;
    vertex.v0 = v;
    return vertex;
}

} // namespace kvtest
