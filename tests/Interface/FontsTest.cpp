// Fonts: fonts.dat and the descriptions, and the quads of a text.
#include "InterfaceFixture.h"

#include "Render/PMaterial.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvtest::InterfaceFixture;

// A description of a 160 x 100 texture with 10 x 10 cells; the character
// lines follow.
std::string Fnt(const std::string& characters)
{
    return "width\t160\r\nheight\t100\r\nx\t10\r\ny\t10\r\n" + characters;
}

class Fonts : public InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        m_materials = std::make_unique<CPMaterialManager>();
    }
    void Write(const std::string& fontsDat, const std::vector<std::pair<std::string, std::string>>& fnts)
    {
        m_dir->Write("Data/Fonts/fonts.dat", fontsDat);
        for (const auto& [name, text] : fnts)
            m_dir->Write("Data/Fonts/" + name + ".fnt", text);
    }
};

TEST_F(Fonts, DescriptionsGiveGlyphsAdvancesAndMaterials)
{
    // Cell 0: "space"; cell 1: an empty field (code 0); cell 2: "A"; cell 16
    // (row 1): a Windows-1251 letter; "A" again in cell 17 replaces cell 2.
    std::string lines = "space\t4\r\n\t3\r\nA\t8\r\n";
    for (int i = 3; i < 16; ++i)
        lines += "x\t1\r\n";
    lines += "\xC3\t7\r\nA\t9\r\n";
    Write("plain\r\npadded\t1\t2\t3\r\n", {{"plain", Fnt(lines)}, {"padded", Fnt("B\t5\r\n")}});
    m_fonts->LoadFonts();

    const SPFont* plain = m_fonts->GetFont("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->pad, 2.0f);
    EXPECT_FLOAT_EQ(plain->spacing, 0.0f);
    EXPECT_FLOAT_EQ(plain->cellHeight, 10.0f);
    ASSERT_TRUE(plain->material);
    EXPECT_EQ(plain->material->GetLayerId(), 201);
    EXPECT_FLOAT_EQ(plain->advances[32], 6.0f);
    EXPECT_FLOAT_EQ(plain->advances[0], 5.0f);
    EXPECT_FLOAT_EQ(plain->advances[0xC3], 9.0f);
    // "A": the later cell (row 1, column 1), right = left + (a + s + p) / (W + p).
    const SPFont::Glyph& a = plain->glyphs['A'];
    EXPECT_FLOAT_EQ(plain->advances['A'], 11.0f);
    EXPECT_FLOAT_EQ(a.left, 10.0f / 160.0f);
    EXPECT_FLOAT_EQ(a.top, 0.1f);
    EXPECT_FLOAT_EQ(a.right, a.left + 11.0f / 162.0f);
    EXPECT_FLOAT_EQ(a.bottom, 0.2f);
    EXPECT_FLOAT_EQ(plain->advances['Z'], 0.0f); // never listed

    const SPFont* padded = m_fonts->GetFont("padded");
    ASSERT_NE(padded, nullptr);
    EXPECT_FLOAT_EQ(padded->pad, 1.0f);
    EXPECT_FLOAT_EQ(padded->spacing, 3.0f);
    EXPECT_EQ(padded->material->GetLayerId(), 203);
    EXPECT_FLOAT_EQ(padded->advances['B'], 9.0f);
}

TEST_F(Fonts, UnusableDescriptionsAreSkippedAndAWrongHeaderStops)
{
    struct Case {
        const char* what;
        std::string fnt;
        bool loaded;
        bool later;
    };
    const Case cases[] = {
        {"missing file", "", false, true},
        {"zero width", "width\t0\r\nheight\t100\r\nx\t10\r\ny\t10\r\nA\t5\r\n", false, true},
        {"negative height", "width\t160\r\nheight\t-4\r\nx\t10\r\ny\t10\r\n", false, true},
        {"huge numbers", "width\t99999999999\r\nheight\t99999999999\r\nx\t1e40\r\ny\t10\r\nA\t1e40\r\n", true,
         true},
        {"header only", Fnt(""), true, true},
        {"truncated header", "width\t160\r\nheight\t100\r\n", false, false},
        {"headers out of order", "height\t100\r\nwidth\t160\r\nx\t10\r\ny\t10\r\n", false, false},
        {"empty file", "\r\n", false, false},
    };
    std::filesystem::remove(m_dir->Path() / "Data/Fonts/fonts.dat");
    m_fonts->LoadFonts();
    EXPECT_EQ(m_fonts->GetFont("menu"), nullptr);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fonts = std::make_unique<CPFontManager>();
        m_dir->Write("Data/Fonts/fonts.dat", "\"first\"\r\n// a comment\r\nodd\t2\r\n\r\nlast\r\n");
        m_dir->Write("Data/Fonts/first.fnt", Fnt("A\t5\r\n"));
        m_dir->Write("Data/Fonts/last.fnt", Fnt("A\t5\r\n"));
        std::filesystem::remove(m_dir->Path() / "Data/Fonts/odd.fnt");
        if (!c.fnt.empty()) m_dir->Write("Data/Fonts/odd.fnt", c.fnt);
        m_fonts->LoadFonts();
        EXPECT_NE(m_fonts->GetFont("first"), nullptr);
        EXPECT_EQ(m_fonts->GetFont("odd") != nullptr, c.loaded);
        EXPECT_EQ(m_fonts->GetFont("last") != nullptr, c.later);
    }
}

TEST_F(Fonts, TextQuadsFollowThePenAndBreakLinesAtCaret)
{
    Write("f\r\n", {{"f", Fnt("A\t10\r\nB\t6\r\nC\t4\r\n\xC0\t8\r\n")}});
    m_fonts->LoadFonts();
    SmartPtr<CPGameObject> text = CreateTextObject();

    // 1024 wide, aspect 1: "A" is 12 wide and moves the pen by 10.
    SmartPtr<CPRenderObject> mesh = m_fonts->BuildTextQuads(text.Get(), 100, 50, "f", "AB^C\xC0");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh.Get(), text->GetMesh());
    EXPECT_EQ(mesh->GetMaterial(), m_fonts->GetFont("f")->material);
    const auto& v = mesh->Vertices();
    ASSERT_EQ(v.size(), 16u);
    ASSERT_EQ(mesh->Indices().size(), 24u);
    EXPECT_EQ(mesh->WorldVertices().size(), 16u);
    struct Quad {
        float x0, y0, x1, y1;
    };
    const Quad expected[4] = {{100, 50, 112, 60}, {110, 50, 118, 60}, {100, 60, 106, 70}, {104, 60, 114, 70}};
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        EXPECT_FLOAT_EQ(v[std::size_t(4 * q)].x, expected[q].x0);
        EXPECT_FLOAT_EQ(v[std::size_t(4 * q)].y, expected[q].y0);
        EXPECT_FLOAT_EQ(v[std::size_t(4 * q + 2)].x, expected[q].x1);
        EXPECT_FLOAT_EQ(v[std::size_t(4 * q + 2)].y, expected[q].y1);
        EXPECT_EQ(mesh->Indices()[std::size_t(6 * q + 5)], 4 * q + 3);
    }
    // The Cyrillic letter takes its own cell: row 0, column 3.
    EXPECT_FLOAT_EQ(v[12].u0, 30.0f / 160.0f);

    // A glyph that was never defined: a zero-width quad, the pen goes back.
    mesh = m_fonts->BuildTextQuads(text.Get(), 0, 0, "f", "ZA");
    EXPECT_FLOAT_EQ(v[1].x - v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[4].x, -2.0f);
}

TEST_F(Fonts, TextsWithoutAFontOrAMeshBuildNothing)
{
    Write("f\r\n", {{"f", Fnt("A\t10\r\n")}});
    m_fonts->LoadFonts();
    SmartPtr<CPGameObject> text = CreateTextObject();
    m_fonts->BuildTextQuads(text.Get(), 0, 0, "f", "AAA");
    const SmartPtr<CPMaterial> material = text->GetMesh()->GetMaterial();

    // An unknown font: the quads go, the material stays.
    SmartPtr<CPRenderObject> mesh = m_fonts->BuildTextQuads(text.Get(), 0, 0, "nothing", "AAA");
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->Vertices().empty());
    EXPECT_TRUE(mesh->Indices().empty());
    EXPECT_EQ(mesh->GetMaterial(), material);

    // Not a mesh, or a mesh kind without its render object.
    SmartPtr<CPGameObject> bare = new CPGameObject("bare");
    EXPECT_FALSE(m_fonts->BuildTextQuads(bare.Get(), 0, 0, "f", "A"));
    EXPECT_FALSE(m_fonts->BuildTextQuads(nullptr, 0, 0, "f", "A"));

    // Past 16384 glyphs the 16-bit indices would wrap: the text stops there.
    mesh = m_fonts->BuildTextQuads(text.Get(), 0, 0, "f", std::string(20000, 'A'));
    EXPECT_EQ(mesh->Vertices().size(), 4u * 16384u);
    EXPECT_EQ(mesh->Indices().back(), 65535);
}

} // namespace
