// The lens flare: a row of coloured quads on the line from the sun's point on
// the screen through the screen centre, shown while the sun is visible. It is
// a screen that reads a flare file instead of a layout and places its quads
// every frame; it is never activated and posts nothing.
#pragma once

#include "Interface/PInterface.h"
#include "Level/LevelLensFlare.h"

#include <cstdint>
#include <string>
#include <vector>

class CPLensFlareInterface : public CPInterface, public IPLevelLensFlare {
public:
    struct Flare {
        std::string texture;
        std::int32_t step = 0; // fiftieths of the way from the sun to the centre
        float scaleX = 0;
        float scaleY = 0;
        DWORD color = 0;
        std::int32_t width = 0; // pixels, scaled from the file's texels
        std::int32_t height = 0;
        std::int32_t halfWidth = 0;
        std::int32_t halfHeight = 0;
        std::int32_t u = 0;
        std::int32_t v = 0;
    };

    // Reads "Data\Interface\<name>.int": one flare per line, TAB fields. The
    // material takes the first flare's texture; with no flares there is none.
    void Load(const std::string& name, int layer) override;
    // Fades, places every flare and queues the overlay.
    void Draw() override;

    void SetSun(bool visible, std::int32_t x, std::int32_t y)
    {
        m_bSunVisible = visible;
        m_nSunX = x;
        m_nSunY = y;
    }
    // The level update's view: the sun, then the frame's placing and drawing.
    void SetSunVisible(bool visible) override { m_bSunVisible = visible; }
    void SetSunPosition(std::int32_t x, std::int32_t y) override
    {
        m_nSunX = x;
        m_nSunY = y;
    }
    void UpdateFlare() override { Draw(); }
    bool IsSunVisible() const { return m_bSunVisible; }
    std::int32_t GetSunX() const { return m_nSunX; }
    std::int32_t GetSunY() const { return m_nSunY; }

    const std::vector<Flare>& GetFlares() const { return m_flares; }
    float GetAlpha() const { return m_fAlpha; }

private:
    std::vector<Flare> m_flares;
    bool m_bSunVisible = false;
    std::int32_t m_nSunX = 0;
    std::int32_t m_nSunY = 0;
    float m_fAlpha = 0;
};
