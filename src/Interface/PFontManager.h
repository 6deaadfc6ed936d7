// Bitmap fonts: each font is a texture with a grid of 16 x 10 character cells
// and a description of every character's advance. The manager loads every
// font "Data\Fonts\fonts.dat" lists and builds the quads of a text into a
// text object's render object. Texts are Windows-1251 bytes: one byte, one
// character.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class CPGameObject;
class CPMaterial;
class CPRenderObject;

struct SPFont : public IPMMObject {
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "SPFont"; }

    struct Glyph {
        float left, top, right, bottom;
    };

    SmartPtr<CPMaterial> material;
    Glyph glyphs[256]{};
    float advances[256]{};
    float cellHeight = 0;
    float pad = 2.0f;
    float spacing = 0;
};

class CPFontManager {
public:
    // A text longer than this many quads would run past the 16-bit indices.
    static constexpr int kMaxQuads = 16384;

    CPFontManager();
    virtual ~CPFontManager();
    CPFontManager(const CPFontManager&) = delete;
    CPFontManager& operator=(const CPFontManager&) = delete;

    static CPFontManager* GetInstance() { return s_instance; }

    // Reads fonts.dat and every font it lists. A font whose description is
    // missing or unusable is skipped; a description with a wrong header stops
    // the loading there, keeping the fonts before it.
    void LoadFonts();

    // Fills the text object's render object with the quads of the text at
    // pixel position (x, y); "^" starts a new line. Null when the object has
    // no mesh render object. With a font that is not loaded the render object
    // comes back empty, its material unchanged.
    SmartPtr<CPRenderObject> BuildTextQuads(CPGameObject* object, float x, float y,
                                            const std::string& fontName, const std::string& text);

    SPFont* GetFont(const std::string& name) const;

private:
    static CPFontManager* s_instance;
    std::unordered_map<std::string, SmartPtr<SPFont>> m_fonts;
};

CPFontManager* GetFontManager();
