// What the render side needs of the game object a render object, sprite or
// light hangs from, and what the render block reads when a game object is
// handed to it. The game object implements it; the render side keeps plain
// pointers to it and never owns it.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <string>

class IPRenderable;
class CPLight;

// The kind of render object a game object carries.
enum RenderKind : std::int32_t {
    RENDERKIND_MESH = 0,
    RENDERKIND_ANIMATED = 1,
    RENDERKIND_LIGHT = 2,
    RENDERKIND_SPRITE = 3,
    RENDERKIND_PARTICLES = 4,
    RENDERKIND_NONE = 5,
};

class IPRenderOwner {
public:
    virtual const D3DXMATRIX& GetWorldMatrix() const = 0;
    // Set whenever the world matrix was recomputed; a render object that has
    // brought its world vertices up to date clears it.
    virtual bool IsMoved() const = 0;
    virtual void ClearMoved() = 0;
    // The rotation of the topmost ancestor (the object itself without a
    // parent).
    virtual D3DXQUATERNION GetRootRotation() const = 0;

    virtual bool IsVisible() const = 0;
    virtual std::int32_t GetRenderKind() const = 0;
    // The render object of kinds 0, 1 and 3; may be null.
    virtual IPRenderable* GetRenderable() const = 0;
    // The light of kind 2; may be null.
    virtual CPLight* GetLight() const = 0;
    virtual bool HasShadow() const = 0;
    virtual int GetChildCount() const = 0;
    virtual IPRenderOwner* GetChild(int index) const = 0;
    // The name scripts know the object by; the animated render object sends
    // it with its commands.
    virtual const std::string& GetName() const = 0;

protected:
    ~IPRenderOwner() = default;
};
