// A picture quad of an interface screen, cut from the screen's atlas, and
// the placement rules every layout line shares: the 1024 x 768 virtual
// screen scaled by f = screen width / 1024 in both directions, heights also
// by the renderer's pixel aspect factor, and the anchors.
#pragma once

#include "Core/PMMObject.h"
#include "Platform/System/Types.h"
#include "Render/Vertex.h"

#include <cstdint>
#include <string>

class CPInterface;
class CPTextReader;

// The scale of the virtual screen for the current settings. f comes from the
// effective screen width, which is never 0.
struct SPInterfaceScale {
    float f;
    float aspect;
    float screenWidth;
    float screenHeight;
};
SPInterfaceScale GetInterfaceScale();

// Moves a pixel position by a layout anchor ("center", "lu", "ld", "ru",
// "rd", "cd", "cu"); any other text leaves it where it is.
void ApplyAnchor(const std::string& anchor, float& x, float& y, const SPInterfaceScale& scale);

// What CPWindow::Init places a window from. Numbers are pixels and texels.
struct SPWindowParams {
    std::string name;
    float atlasWidth = 1;
    float atlasHeight = 1;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float u = 0;
    float v = 0;
    float du = 0;
    float dv = 0;
};

class CPWindow : public IPMMObject {
public:
    explicit CPWindow(CPInterface* owner);

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPWindow"; }

    virtual void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    // Inclusive on all four edges.
    virtual bool HitTest(float x, float y) const;
    bool Init(const SPWindowParams& params);
    // Reads the next line of the layout as a window line. False, with the
    // window unchanged, when the layout has no line left.
    virtual bool LoadFromLine(CPTextReader& reader, float atlasWidth, float atlasHeight);
    // The four corners in local pixels and the six indices of the quad.
    virtual const SPVertex* GetVertices() const { return m_quad; }
    virtual const SPIndex* GetIndices() const { return m_indices; }
    virtual void SetVisible(bool visible) { m_bVisible = visible; }
    // A new quad from (0, 0) to (width, height) at z 0, with the same
    // picture cut from the atlas.
    void Resize(float width, float height);

    // Pointer responses. True when the screen must rebuild its quads; for
    // OnMouseOver also whether the element stays highlighted on the menu path.
    virtual bool OnMouseOver(float x, float y);
    virtual bool OnMouseOut(float x, float y);
    virtual bool OnMouseDown(int button, float x, float y);
    virtual bool OnMouseUp(int button, float x, float y);

    const std::string& GetName() const { return m_name; }
    bool IsVisible() const { return m_bVisible; }
    bool IsEnabled() const { return m_bEnabled; }
    // Visible and enabled: what hovering and menu steps may pick.
    bool IsUsable() const { return m_bVisible && m_bEnabled; }
    float GetX() const { return m_fX; }
    float GetY() const { return m_fY; }
    void SetPosition(float x, float y)
    {
        m_fX = x;
        m_fY = y;
    }
    float GetWidth() const { return m_fWidth; }
    float GetHeight() const { return m_fHeight; }
    float GetRotation() const { return m_fRotation; }
    void SetRotation(float radians) { m_fRotation = radians; }
    DWORD GetColor() const { return m_color; }
    // The colour and the diffuse colour of the four corners.
    void SetColor(DWORD color);
    CPInterface* GetOwner() const { return m_pOwner; }

protected:
    void BuildQuad(float width, float height, float uL, float vT, float uR, float vB);

    CPInterface* m_pOwner;
    SPVertex m_quad[4]{};
    SPIndex m_indices[6]{};
    std::string m_name;
    bool m_bVisible = true;
    bool m_bEnabled = true;
    float m_fX = 0;
    float m_fY = 0;
    DWORD m_color = 0;
    float m_fRotation = 0;
    float m_fWidth = 0;
    float m_fHeight = 0;
};
