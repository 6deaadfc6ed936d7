/*
 * Loads bitmap fonts listed in fonts.dat into a name-keyed map and builds text quads from them.
 * Each font's description gives four header lines, then one line per grid cell filled row by row.
 * Those lines yield per-byte texture rectangles and advances. BuildTextQuads uses these to lay out
 * one quad per byte in a game object's mesh. Lookups go through the instance recorded by the most
 * recent constructor.
 */
#include "Interface/PFontManager.h"

#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Interface/PWindow.h"
#include "Render/PMaterialManager.h"
#include "Render/PRenderObject.h"
#include "Render/PRenderOwner.h"
#include "World/PGameObject.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

// The constructor sets this and the destructor clears it only if it still points at that instance.
CPFontManager* CPFontManager::s_instance = nullptr;

CPFontManager* GetFontManager()
{
    return CPFontManager::GetInstance();
}

CPFontManager::CPFontManager()
{
    // For an unordered_map this reserves buckets for about 100 fonts.
    m_fonts.reserve(100);
    s_instance = this;
}

CPFontManager::~CPFontManager()
{
    m_fonts.clear();
    if (s_instance == this) s_instance = nullptr;
}

SPFont* CPFontManager::GetFont(const std::string& name) const
{
    auto it = m_fonts.find(name);
    // Null for a font that never loaded.
    return it != m_fonts.end() ? it->second.Get() : nullptr;
}

namespace {

// The lines of a font description as they stand: a character line may hold
// any byte, so nothing is cut as a comment and an empty line is a line.
std::vector<std::string> SplitLines(const BYTE* data, UINT size)
{
    // For "a\r\nb" this gives "a" and "b". A final "\n" adds no empty line, because the loop stops
    // once nothing is left.
    std::vector<std::string> lines;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    CPTokenizer tokenizer(line, "\t", true);
    std::string field;
    while (tokenizer.NextToken(field))
        fields.push_back(field);
    return fields;
}

} // namespace

void CPFontManager::LoadFonts()
{
    CPFile list("Data\\Fonts\\fonts.dat", false);
    if (FAILED(list.Load())) {
        list.TraceNotLoaded("nothing: no font is loaded");
        return;
    }
    CPTextReader reader(list.GetData(), std::int32_t(list.GetSize()));
    std::string line;
    while (reader.ReadLine(line)) {
        const std::vector<std::string> entry = Fields(line);
        if (entry.empty()) continue;
        const std::string& name = entry[0];
        // The pad defaults to 2 when the column is missing, and atof makes a non-numeric pad 0.
        const float pad = entry.size() > 1 ? float(std::atof(entry[1].c_str())) : 2.0f;
        const int layer = entry.size() > 2 ? TextToInt(entry[2]) : 0;
        const float spacing = entry.size() > 3 ? float(TextToInt(entry[3])) : 0.0f;

        // For the entry "menu" this opens "Data\Fonts\menu.fnt".
        CPFile description("Data\\Fonts\\" + name + ".fnt", false);
        if (FAILED(description.Load())) {
            description.TraceNotLoaded("nothing: the font \"" + name + "\" is left out");
            continue;
        }
        const std::vector<std::string> lines = SplitLines(description.GetData(), description.GetSize());

        static const char* const kHeader[4] = {"width", "height", "x", "y"};
        int header[4] = {};
        for (int i = 0; i < 4; ++i) {
            const std::vector<std::string> fields =
                std::size_t(i) < lines.size() ? Fields(lines[std::size_t(i)]) : std::vector<std::string>{};
            // A wrong or short header ends the loading of this and every
            // later font.
            if (fields.empty() || fields[0] != kHeader[i]) return;
            // A header line with no value leaves that value 0.
            header[i] = fields.size() > 1 ? TextToInt(fields[1]) : 0;
        }
        const float textureWidth = float(header[0]), textureHeight = float(header[1]);
        // Sizes that would divide by zero make the font unusable.
        if (header[0] <= 0 || header[1] <= 0 || textureWidth + pad == 0) continue;

        SmartPtr<SPFont> font = new SPFont();
        font->pad = pad;
        font->spacing = spacing;
        font->cellHeight = float(header[3]);
        // du and dv are one cell's size as a fraction of the texture: a 16-pixel cell on a
        // 256-wide texture gives du = 0.0625.
        const float du = float(header[2]) / textureWidth, dv = float(header[3]) / textureHeight;
        std::size_t next = 4;
        for (int row = 0; row < 10 && next < lines.size(); ++row) {
            for (int column = 0; column < 16 && next < lines.size(); ++column) {
                // The character field is taken as it stands: a leading TAB
                // leaves it empty (code 0), and a blank is a character.
                const std::string& characterLine = lines[next++];
                const std::size_t tab = characterLine.find('\t');
                const std::string character = characterLine.substr(0, tab);
                const std::string rest =
                    tab == std::string::npos ? std::string() : characterLine.substr(tab + 1);
                unsigned char code = 0;
                if (!character.empty())
                    code = character == "space" ? 32 : static_cast<unsigned char>(character[0]);
                const float advance = float(std::atof(rest.substr(0, rest.find('\t')).c_str()));
                SPFont::Glyph& glyph = font->glyphs[code];
                glyph.left = float(column) * du;
                glyph.top = float(row) * dv;
                // The glyph's width is advance + spacing + pad over the texture width plus the
                // pad. With advance 10, spacing 0, pad 2 and a width of 256, right = left +
                // 12/258.
                glyph.right = glyph.left + (advance + spacing + pad) / (textureWidth + pad);
                glyph.bottom = glyph.top + dv;
                // The stored advance includes spacing and pad, so it is also the drawn quad's
                // width.
                font->advances[code] = advance + spacing + pad;
            }
        }
        if (CPMaterialManager* materials = GetMaterialManager())
            font->material = materials->GetMaterial(201 + layer, "font.fx", {name + ".tga"});
        // A name listed twice keeps the later font.
        m_fonts[name] = font;
    }
}

SmartPtr<CPRenderObject> CPFontManager::BuildTextQuads(CPGameObject* object, float x, float y,
                                                       const std::string& fontName, const std::string& text)
{
    // The mesh is emptied before the font is looked up, so an unknown font leaves an empty mesh
    // rather than the old text.
    if (!object || object->GetRenderKind() != RENDERKIND_MESH) return nullptr;
    SmartPtr<CPRenderObject> mesh = object->GetMesh();
    if (!mesh) return nullptr;
    std::vector<SPVertex>& vertices = mesh->Vertices();
    std::vector<SPIndex>& indices = mesh->Indices();
    vertices.clear();
    indices.clear();
    mesh->WorldVertices().clear();

    const SPFont* font = GetFont(fontName);
    if (!font) return mesh;
    mesh->SetMaterial(font->material);

    // The reserve counts bytes, including "^", capped at kMaxQuads.
    const std::size_t most = std::min<std::size_t>(text.size(), kMaxQuads);
    vertices.reserve(4 * most);
    indices.reserve(6 * most);
    const SPInterfaceScale s = GetInterfaceScale();
    // Line height is the cell height scaled by s.f and the aspect factor. The same value is the
    // height of each quad.
    const float lineHeight = s.aspect * font->cellHeight * s.f;
    // The pen moves by the advance minus the pad and half the spacing. With advance 12, pad 2 and
    // spacing 0, it moves 10 * s.f while the quad is 12 * s.f wide, so neighbours overlap by the
    // pad.
    const float penBack = font->pad + font->spacing * 0.5f;
    float px = x, py = y;
    int quads = 0;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // A line break returns the pen to x and does not count toward the quad limit.
        if (c == '^') {
            px = x;
            py += lineHeight;
            continue;
        }
        // Once kMaxQuads quads are built the rest of the text is dropped.
        if (quads == kMaxQuads) break;
        const SPFont::Glyph& g = font->glyphs[c];
        const float w = s.f * font->advances[c];
        const float xs[4] = {px, px + w, px + w, px};
        const float ys[4] = {py, py, py + lineHeight, py + lineHeight};
        const float us[4] = {g.left, g.right, g.right, g.left};
        const float vs[4] = {g.top, g.top, g.bottom, g.bottom};
        for (int i = 0; i < 4; ++i) {
            SPVertex v{};
            v.x = xs[i];
            v.y = ys[i];
            v.u0 = us[i];
            v.v0 = vs[i];
            vertices.push_back(v);
        }
        const SPIndex base = SPIndex(4 * quads);
        // The corners run top-left, top-right, bottom-right, bottom-left, so triangles 0-1-2 and
        // 0-2-3 cover the quad.
        for (const SPIndex i : {0, 1, 2, 0, 2, 3})
            indices.push_back(SPIndex(base + i));
        ++quads;
        px += (font->advances[c] - penBack) * s.f;
    }
    // The world vertices are a copy of the pixel-space vertices.
    mesh->WorldVertices() = vertices;
    return mesh;
}
