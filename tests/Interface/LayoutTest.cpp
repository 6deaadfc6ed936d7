// Window lines and anchors, layout files, edit boxes.
#include "InterfaceFixture.h"

#include "Core/PTextReader.h"
#include "Platform/System/Cp1251.h"
#include "Render/PEffect.h"
#include "Render/PMaterial.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kvtest::InterfaceFixture;
using ::testing::HasSubstr;

// Each test here starts the renderer at 1024 x 768 right after the shared setup, so screens loaded
// in the test body get a material manager and fonts.
class Layout : public InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        // Effects compile only on a device.
        StartAt(1024, 768);
    }
};

// Parses one layout line into a parentless window against an atlas of the given size. A line that
// fails to load is recorded as a failure but still returned, so callers can check what it left at
// its defaults.
SmartPtr<CPWindow> ReadWindow(const std::string& line, float atlasWidth = 400, float atlasHeight = 80)
{
    CPTextReader reader(line.data(), std::int32_t(line.size()));
    SmartPtr<CPWindow> window = new CPWindow(nullptr);
    EXPECT_TRUE(window->LoadFromLine(reader, atlasWidth, atlasHeight));
    return window;
}

// At width w the layout scale is f = w/1024, and a window's position is its layout number times f
// less half a pixel: 100 x 1.25 - 0.5 = 124.5 and 50 x 1.25 - 0.5 = 62. The right and down anchors
// add 256 on top of that (380.5 and 318). An unknown anchor such as "elsewhere" lands where "lu"
// does.
TEST_F(Layout, WindowLinesArePlacedByScaleAndAnchor)
{
    struct Case {
        int width, height;
        const char* tail;
        float x, y;
    };
    const std::string line = "w 100,50,200,40,0,0,200,40";
    const Case cases[] = {
        {1024, 768, "", 99.5f, 49.5f},
        {1280, 1024, "", 124.5f, 62.0f},
        {1280, 1024, ",true,stretch", 124.5f, 549.0f},
        {1280, 1024, ",true,lu", 124.5f, 62.0f},
        {1280, 1024, ",true,ld", 124.5f, 318.0f},
        {1280, 1024, ",true,ru", 380.5f, 62.0f},
        {1280, 1024, ",true,rd", 380.5f, 318.0f},
        {1280, 1024, ",true,center", 124.5f, 94.0f},
        {1280, 1024, ",true,cd", 124.5f, 126.0f},
        {1280, 1024, ",true,cu", 124.5f, 62.0f},
        {1280, 1024, ",true,elsewhere", 124.5f, 62.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + c.tail);
        g_nScreenWidth = c.width;
        g_nScreenHeight = c.height;
        SmartPtr<CPWindow> w = ReadWindow(line + c.tail);
        const float f = float(c.width) / 1024;
        EXPECT_EQ(w->GetName(), "w");
        EXPECT_FLOAT_EQ(w->GetX(), c.x);
        EXPECT_FLOAT_EQ(w->GetY(), c.y);
        EXPECT_FLOAT_EQ(w->GetWidth(), 200 * f);
        EXPECT_FLOAT_EQ(w->GetHeight(), 40 * f);
        // The quad is in the window's own coordinates, so its far corner is the scaled size. Its
        // texture coordinates are the source rectangle over the atlas: 200/400 = 0.5 across and
        // 40/80 = 0.5 down.
        const SPVertex* q = w->GetVertices();
        EXPECT_FLOAT_EQ(q[2].x, 200 * f);
        EXPECT_FLOAT_EQ(q[2].y, 40 * f);
        EXPECT_FLOAT_EQ(q[0].u0, 0.0f);
        EXPECT_FLOAT_EQ(q[2].u0, 0.5f);
        EXPECT_FLOAT_EQ(q[2].v0, 0.5f);
        EXPECT_TRUE(w->IsVisible());
    }
}

TEST_F(Layout, WindowFieldsThatAreMissingOrOddStayFinite)
{
    // Only the word "false" in the ninth field hides a window. Any other word, such as "no",
    // leaves it visible.
    SmartPtr<CPWindow> hidden = ReadWindow("w 1,2,3,4,5,6,7,8,false");
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_TRUE(ReadWindow("w 1,2,3,4,5,6,7,8,no")->IsVisible());

    // A bare name leaves every number at zero, so the position is just the half-pixel offset and
    // the size is 0.
    SmartPtr<CPWindow> bare = ReadWindow("w");
    EXPECT_FLOAT_EQ(bare->GetX(), -0.5f);
    EXPECT_FLOAT_EQ(bare->GetWidth(), 0.0f);

    // An atlas of 0 texels counts as 1.
    SmartPtr<CPWindow> flat = ReadWindow("w 0,0,10,10,2,3,4,5", 0, 0);
    // With the atlas taken as 1 texel, the far corner's coordinates are the raw source sums:
    // (2+4)/1 = 6 across and (3+5)/1 = 8 down.
    EXPECT_FLOAT_EQ(flat->GetVertices()[2].u0, 6.0f);
    EXPECT_FLOAT_EQ(flat->GetVertices()[2].v0, 8.0f);

    // An empty reader gives LoadFromLine nothing to read, and it reports failure.
    std::string empty;
    CPTextReader reader(empty.data(), 0);
    SmartPtr<CPWindow> none = new CPWindow(nullptr);
    EXPECT_FALSE(none->LoadFromLine(reader, 1, 1));
}

// The window covers 99.5 to 299.5 across and 49.5 to 89.5 down, with both ends inclusive. A tenth
// of a pixel past any edge is a miss.
TEST_F(Layout, HitTestHoldsOnAllFourEdges)
{
    SmartPtr<CPWindow> w = ReadWindow("w 100,50,200,40,0,0,200,40");
    struct Case {
        float x, y;
        bool hit;
    };
    const Case cases[] = {{99.5f, 49.5f, true}, {299.5f, 89.5f, true}, {299.6f, 70, false},
                          {150, 89.6f, false},  {99.4f, 60, false},    {150, 49.4f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(w->HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

// The header names the owner script ("menu" is listed in the fixture's list.dat), then come the
// atlas line and the light line. Each keyword takes the lines that follow it. The line that is no
// keyword is skipped without ending the load.
TEST_F(Layout, LayoutFillsMapsListsTextsCursorAndLight)
{
    m_lookup.texts["key1"] = "Hi";
    m_dir->Write("Data/Interface/full1024.int",
                 "menu\n"
                 "atlas.tga,64,32\n"
                 "0,on,1,2,3,0.5,0.25,1,smooth\n"
                 "a line that is no keyword\n"
                 "window\nbg 0,0,100,100,0,0,1,1\n"
                 "window\nbg 10,10,50,50,0,0,1,1\n"
                 "window\ncursor 5,5,32,32,0,0,32,32\n"
                 "button\nb1 100,100,50,20,0,0,1,1\nb1o 100,100,50,20,0,0,1,1\nb1p 100,100,50,20,0,0,1,1\n"
                 "text\nt1 f,10,20,key1\n"
                 "text\nt2 f,10,20,unknown,rd\n"
                 "textedit\ne1 30,40,f,5,lu,HELLOWORLD\n"
                 "textedit\ne2 30,40,f,-5\n"
                 "button\nb2 1,1,1,1,0,0,1,1\nb2o 1,1,1,1,0,0,1,1\n");
    // Loaded on layer 3: the screen's quads go on layer 203 and its cursor on 205.
    CPInterface* screen = Load("full", 3);

    EXPECT_STREQ(screen->GetClassName(), "CPInterface - full");
    EXPECT_EQ(screen->GetOwnerScript(), scripts->GetScript("menu").Get());
    ASSERT_EQ(screen->GetElements().size(), 3u);
    EXPECT_EQ(screen->GetHitList().size(), 3u);
    // Two windows share the name "bg"; both are kept, and a lookup by name returns the later one.
    EXPECT_EQ(screen->GetElement("bg"), screen->GetElements()[1].Get()); // the later one
    ASSERT_EQ(screen->GetButtons().size(), 1u);                          // b2 lacks its third line
    EXPECT_EQ(screen->FindButton("b1"), screen->GetButtons()[0].Get());
    EXPECT_EQ(screen->FindButton("bg"), nullptr);
    EXPECT_EQ(screen->GetElement("cursor"), nullptr);
    ASSERT_NE(screen->GetCursor(), nullptr);
    EXPECT_EQ(screen->GetCursor()->GetParent(), nullptr);
    EXPECT_EQ(screen->GetCursor()->GetMesh()->GetMaterial()->GetLayerId(), 205);

    // Children: the cursor, two texts and two edit-box texts, in file order.
    ASSERT_EQ(screen->GetChildren().size(), 5u);
    EXPECT_EQ(screen->GetChildren()[0].Get(), screen->GetCursor());
    // Text positions get half a pixel added, where window positions have half a pixel taken off:
    // 10,20 becomes 10.5,20.5.
    const InterfaceText* t1 = screen->GetText("t1");
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->text, "Hi");
    EXPECT_FLOAT_EQ(t1->x, 10.5f);
    EXPECT_FLOAT_EQ(t1->y, 20.5f);
    // The key "unknown" is not in the fixture's table, so its text is empty.
    EXPECT_EQ(screen->GetText("t2")->text, "");
    EXPECT_EQ(screen->GetEditBox("e1")->GetText(), "HELLOWORLD");
    // A negative maximum length is held as 0.
    EXPECT_EQ(screen->GetEditBox("e2")->GetMaxLength(), 0);

    EXPECT_TRUE(screen->HasLight());
    // From the light line "0,on,1,2,3,0.5,0.25,1,smooth", the direction's z is the fifth field and
    // diffuse green is the seventh. The diffuse alpha is 0 and the range is 10000, neither taken
    // from the line.
    const plat::D3DLIGHT9& light = screen->GetScreenLight();
    EXPECT_EQ(light.Type, plat::D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Direction.z, 3.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(light.Specular.b, 1.0f);
    EXPECT_FLOAT_EQ(light.Diffuse.a, 0.0f);
    EXPECT_FLOAT_EQ(light.Range, 10000.0f);

    CPRenderObject* quads = screen->GetScreenRenderObject();
    EXPECT_EQ(quads->GetMaterial()->GetLayerId(), 203);
    EXPECT_THAT(quads->GetMaterial()->GetEffect()->GetSpecification(), HasSubstr("interface2.fx"));
    // The three windows' quads give 4 vertices each, 12 in all. With six indices a quad, index 17
    // is the last one of the third quad and points at vertex 11.
    EXPECT_EQ(quads->Vertices().size(), 12u);
    EXPECT_EQ(quads->Indices()[17], 11);
}

// None of these headers names a listed script, so none gets an owner. With "smooth" missing from
// the ninth light field, the quads use interface.fx; the full layout above, which has it there,
// gets interface2.fx.
TEST_F(Layout, BrokenLayoutsGiveEmptyOrPartialScreens)
{
    struct Case {
        const char* what;
        const char* text;
        std::size_t elements;
        const char* effect;
    };
    const Case cases[] = {
        {"smooth as the third field", "x\na.tga,1,1\n0,off,smooth\nwindow\nw 1,1,1,1,0,0,1,1\n", 1,
         "interface.fx"},
        {"keyword on the last line", "x\na.tga,1,1\nl\nwindow\nw 1,1,1,1,0,0,1,1\nwindow", 1, "interface.fx"},
        {"text keyword on the last line", "x\na.tga,1,1\nl\ntext", 0, "interface.fx"},
        {"header only", "x\n", 0, "interface.fx"},
        {"huge numbers",
         "x\na.tga,1e39,-1e39\nl,on,1e39\nwindow\nw 1e39,-1e39,1e39,1e39,1e39,1e39,1e39,1e39\n"
         "textedit\ne 1e39,1e39,f,99999999999999\n",
         1, "interface.fx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is rewritten for every case. Each Load builds a new screen, which the
        // fixture keeps until teardown.
        m_dir->Write("Data/Interface/broken1024.int", c.text);
        CPInterface* screen = Load("broken");
        EXPECT_EQ(screen->GetElements().size(), c.elements);
        EXPECT_EQ(screen->GetOwnerScript(), nullptr);
        EXPECT_THAT(screen->GetScreenRenderObject()->GetMaterial()->GetEffect()->GetSpecification(),
                    HasSubstr(c.effect));
    }

    // With no file at all the screen has no elements, no cursor and no material. Activating it,
    // moving its menu and deactivating it still run.
    CPInterface* missing = Load("nowhere");
    EXPECT_TRUE(missing->GetElements().empty());
    EXPECT_EQ(missing->GetCursor(), nullptr);
    EXPECT_FALSE(missing->GetScreenRenderObject()->GetMaterial());
    missing->Activate(450);
    missing->MenuRight();
    missing->Deactivate();
}

// 16390 windows would need 65560 vertices. The batch stops at 65536 (16384 quads), so its highest
// index, 65535, still fits in 16 bits. The hit list still holds every window.
TEST_F(Layout, BatchStopsWhereSixteenBitIndicesEnd)
{
    std::string text = "x\na.tga,1,1\nl\n";
    for (int i = 0; i < 16390; ++i)
        text += "window\nw 0,0,1,1,0,0,1,1\n";
    m_dir->Write("Data/Interface/many1024.int", text);
    CPInterface* screen = Load("many");
    EXPECT_EQ(screen->GetHitList().size(), 16390u);
    EXPECT_EQ(screen->GetScreenRenderObject()->Vertices().size(), 65536u);
    EXPECT_EQ(screen->GetScreenRenderObject()->Indices().back(), 65535);
}

TEST_F(Layout, EditBoxTakesLettersDigitsAndSpacesWhileThereIsRoom)
{
    m_dir->Write("Data/Fonts/fonts.dat", "f\n");
    // A 16 x 16 font whose table lists only "A" and "_", enough for the edit box to build its
    // quads.
    m_dir->Write("Data/Fonts/f.fnt", "width\t16\r\nheight\t16\r\nx\t1\r\ny\t1\r\nA\t1\r\n_\t1\r\n");
    m_fonts->LoadFonts();
    InterfaceText element;
    element.textObject = CreateTextObject();
    element.fontName = "f";
    // The box holds at most 4 characters. When empty it draws only its mark, one quad of 4
    // vertices.
    CPEditBox box(element, 4);
    EXPECT_EQ(element.textObject->GetMesh()->Vertices().size(), 4u); // the mark alone

    struct Step {
        unsigned char key;
        const char* text;
    };
    // Lower-case ASCII letters come back upper-cased, while the high codes stay as typed.
    // Punctuation, "_" and 0x82 are refused. Code 8 takes off the last character and does nothing
    // on an empty box. A fifth character ("b") is refused once the box is full.
    const Step steps[] = {
        {'a', "A"},       {'!', "A"}, {'7', "A7"},    {' ', "A7 "},       {0xE0, "A7 \xE0"},
        {'b', "A7 \xE0"}, {8, "A7 "}, {8, "A7"},      {8, "A"},           {8, ""},
        {8, ""},          {0x82, ""}, {0xB8, "\xB8"}, {0xFF, "\xB8\xFF"}, {'_', "\xB8\xFF"},
    };
    for (const Step& s : steps) {
        box.ProcessKey(s.key);
        EXPECT_EQ(box.GetText(), s.text) << int(s.key);
    }
    EXPECT_EQ(element.textObject->GetMesh()->Vertices().size(), 12u); // two letters and the mark

    // SetText keeps only as many characters as fit: "ABCDEFG" becomes "ABCD".
    box.SetText("ABCDEFG");
    EXPECT_EQ(box.GetText(), "ABCD");
    // A negative maximum length takes nothing: neither its initial text, nor keys, nor SetText.
    CPEditBox none(element, -3, "XY");
    none.ProcessKey('a');
    none.SetText("QQ");
    EXPECT_EQ(none.GetText(), "");
}

// ASCII digits and letters pass, while space, punctuation and the control codes fail. The high
// codes in each list are checked one by one.
TEST(Cp1251, LettersAndDigits)
{
    const unsigned char yes[] = {'0',  '9',  'A',  'z',  0x80, 0x81, 0x83, 0x8A, 0x8C,
                                 0x90, 0x9A, 0x9C, 0x9F, 0xA1, 0xA3, 0xA5, 0xA8, 0xAA,
                                 0xAF, 0xB2, 0xB5, 0xB8, 0xBA, 0xBC, 0xC0, 0xFF};
    const unsigned char no[] = {0,    ' ',  '_',  '@',  '[',  0x7F, 0x82, 0x84, 0x8B, 0x91, 0x99, 0x9B,
                                0xA0, 0xA4, 0xA6, 0xA9, 0xAB, 0xB0, 0xB1, 0xB6, 0xB7, 0xB9, 0xBB};
    for (unsigned char c : yes)
        EXPECT_TRUE(plat::IsCharAlphaNumericA(c)) << int(c);
    for (unsigned char c : no)
        EXPECT_FALSE(plat::IsCharAlphaNumericA(c)) << int(c);
}

} // namespace
