// A window with three pictures (normal, pointer over, pressed) that reports
// clicks with mouse button 0 to its screen's owner script.
#pragma once

#include "Core/SmartPtr.h"
#include "Interface/PWindow.h"

class CPButton : public CPWindow {
public:
    enum State { Normal = 0, Over = 1, Pressed = 2 };

    explicit CPButton(CPInterface* owner) : CPWindow(owner) {}

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPButton"; }

    // Back to the normal picture, the screen rebuilt, then the flag stored.
    void SetEnabled(bool enabled) override;
    bool HitTest(float x, float y) const override;
    // Three window lines: normal, over, pressed. False, creating nothing,
    // when the layout ends before the third.
    bool LoadFromLine(CPTextReader& reader, float atlasWidth, float atlasHeight) override;
    const SPVertex* GetVertices() const override;
    const SPIndex* GetIndices() const override;
    void SetVisible(bool visible) override;
    bool OnMouseOver(float x, float y) override;
    bool OnMouseOut(float x, float y) override;
    bool OnMouseDown(int button, float x, float y) override;
    bool OnMouseUp(int button, float x, float y) override;

    int GetState() const { return m_nState; }
    CPWindow* GetPicture(int state) const { return m_pictures[state].Get(); }

private:
    SmartPtr<CPWindow> m_pictures[3];
    int m_nState = Normal;
};
