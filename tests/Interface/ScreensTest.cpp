// The demo screens drawn on the software renderer, checked by their pixels.
#include "InterfaceFixture.h"

#include "Core/PTextReader.h"
#include "Interface/InterfaceEvents.h"
#include "Interface/PButton.h"
#include "Interface/PLensFlareInterface.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/D3DX/TextureLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using kvtest::InterfaceFixture;

constexpr std::uint32_t kNormal = 0xFF2850A0; // the atlas's button pictures
constexpr std::uint32_t kOver = 0xFF3CA03C;
constexpr std::uint32_t kPressed = 0xFFA02828;

bool Bright(std::uint32_t p)
{
    return ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) > 180;
}

// A pixel of white text over a dark ground: drawn larger than the font
// atlas, the glyphs may be filtered, and thin strokes come out grey.
bool Grey(std::uint32_t p)
{
    return ((p >> 16) & 0xFF) > 100 && ((p >> 8) & 0xFF) > 100 && (p & 0xFF) > 100;
}

struct Size {
    int width, height;
};

// The demo's own texts, "key~text" a line, in place of the fixture's few.
void ReadDemoTexts(kvtest::TableLookup& lookup, const std::filesystem::path& folder)
{
    std::istringstream lines(kvtest::ReadWholeFile(folder / "Data/strings.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tilde = line.find('~');
        if (tilde != std::string::npos) lookup.texts[line.substr(0, tilde)] = line.substr(tilde + 1);
    }
}

class Screens : public InterfaceFixture, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        StartAt(GetParam().width, GetParam().height);
        f = float(GetParam().width) / 1024.0f;
    }

    std::string Name(const char* what) const
    {
        return std::string(what) + "_" + std::to_string(GetParam().width) + "x" +
               std::to_string(GetParam().height) + ".png";
    }

    void UseDemoTexts() { ReadDemoTexts(m_lookup, m_dir->Path()); }

    // A point well inside a layout rectangle, in pixels.
    std::uint32_t Pixel(const std::vector<std::uint32_t>& image, float layoutX, float layoutY) const
    {
        return At(image, int(layoutX * f), int(layoutY * f));
    }

    // How many bright (or at least grey) pixels a pixel rectangle holds.
    int BrightIn(const std::vector<std::uint32_t>& image, float x0, float y0, float x1, float y1,
                 bool (*lit)(std::uint32_t) = Bright) const
    {
        int count = 0;
        for (int y = int(y0); y < int(y1); ++y)
            for (int x = int(x0); x < int(x1); ++x)
                if (x >= 0 && y >= 0 && x < g_nScreenWidth && y < g_nScreenHeight && lit(At(image, x, y)))
                    ++count;
        return count;
    }

    float f = 1;
};

TEST_P(Screens, MainMenuShowsItsButtonsHoverPressAndCyrillicTitle)
{
    CPInterface* menu = Load("mainmenu");
    menu->Activate(450);
    Frame({menu});
    auto image = Screenshot(Name("interface_mainmenu"));
    // Everything on it is placed from the screen's middle row ("center"
    // keeps x and centres the layout's middle row): a layout point's pixel.
    const auto at = [&](float x, float y) {
        return At(image, int(x * f), int((y - 384) * f + g_nScreenHeight / 2.0f));
    };
    for (float top : {260.0f, 324.0f, 388.0f, 452.0f, 516.0f})
        EXPECT_TRUE(kvtest::ColorNear(at(420, top + 8), kNormal)) << top;

    // The title.
    const float titleX = 440 * f + 0.5f;
    const float titleY = (200 * f + 0.5f) / f * f - 384 * f + g_nScreenHeight / 2.0f;
    EXPECT_GT(BrightIn(image, titleX, titleY, titleX + 150 * f, titleY + 16 * f), 40);
    EXPECT_EQ(BrightIn(image, titleX, titleY - 20 * f, titleX + 150 * f, titleY - 2 * f), 0);

    const float pointerX = 500 * f, pointerY = (400 - 384) * f + g_nScreenHeight / 2.0f;
    MouseMoveAllInterfaces(pointerX, pointerY);
    Frame({menu});
    image = Screenshot(Name("interface_mainmenu_hover"));
    EXPECT_TRUE(kvtest::ColorNear(at(420, 396), kOver));
    EXPECT_TRUE(kvtest::ColorNear(at(420, 332), kNormal));
    // The cursor's arrow starts at the pointer.
    EXPECT_TRUE(Bright(At(image, int(pointerX) + 3, int(pointerY) + 8)));

    MouseDownAllInterfaces(0, pointerX, pointerY);
    Frame({menu});
    image = Screenshot(Name("interface_mainmenu_pressed"));
    EXPECT_TRUE(kvtest::ColorNear(at(420, 396), kPressed));
}

TEST_P(Screens, OptionsPlaceAnchoredElementsAndTheEditMark)
{
    CPInterface* options = Load("options");
    Frame({options});
    const auto image = Screenshot(Name("interface_options"));
    const float h = float(g_nScreenHeight);
    // "center" buttons: y centred on the screen's middle.
    const float minusX = 560 * f, minusY = 220 * f - 384 * f + h / 2;
    EXPECT_TRUE(kvtest::ColorNear(At(image, int(minusX + 16 * f), int(minusY + 16 * f)), 0xFFFFDC50, 8));
    // Every setting's row holds its value, then a minus and a plus button,
    // both drawn, in the columns of the first row.
    const CPWindow* firstMinus = options->GetElement("sound_minus");
    const CPWindow* firstPlus = options->GetElement("sound_plus");
    ASSERT_TRUE(firstMinus && firstPlus);
    for (const auto& [value, minus, plus] : {std::tuple{"sound_value", "sound_minus", "sound_plus"},
                                             {"music_value", "music_minus", "music_plus"},
                                             {"mouse_value", "mouse_minus", "mouse_plus"},
                                             {"difficulty_value", "difficulty_minus", "difficulty"}}) {
        SCOPED_TRACE(value);
        const InterfaceText* text = options->GetText(value);
        const auto* down = dynamic_cast<const CPButton*>(options->GetElement(minus));
        const auto* up = dynamic_cast<const CPButton*>(options->GetElement(plus));
        ASSERT_TRUE(text && down && up);
        EXPECT_EQ(down->GetX(), firstMinus->GetX());
        EXPECT_EQ(up->GetX(), firstPlus->GetX());
        EXPECT_EQ(down->GetY(), up->GetY());
        EXPECT_LT(text->x, down->GetX());
        EXPECT_GT(text->y, down->GetY());
        EXPECT_LT(text->y, down->GetY() + down->GetHeight());
        for (const CPButton* button : {down, up})
            EXPECT_TRUE(kvtest::ColorNear(At(image, int(button->GetX() + button->GetWidth() / 2),
                                             int(button->GetY() + button->GetHeight() / 2)),
                                          0xFFFFDC50, 8))
                << button->GetName();
    }
    // "Back" stays in the panel's lower right corner at every size: its
    // button's corners and its label lie inside the panel.
    const CPWindow* panel = options->GetElement("panel");
    const CPWindow* back = options->GetElement("back");
    ASSERT_TRUE(panel && back);
    const float panelX = panel->GetX(), panelY = panel->GetY();
    for (const auto& [x, y] : {std::pair{back->GetX(), back->GetY()},
                               std::pair{back->GetX() + back->GetWidth(), back->GetY() + back->GetHeight()}}) {
        EXPECT_GT(x, panelX + panel->GetWidth() / 2);
        EXPECT_LT(x, panelX + panel->GetWidth());
        EXPECT_GT(y, panelY + panel->GetHeight() / 2);
        EXPECT_LT(y, panelY + panel->GetHeight());
    }
    EXPECT_TRUE(kvtest::ColorNear(At(image, int(back->GetX() + 4), int(back->GetY() + back->GetHeight() - 4)),
                                  kNormal));
    const InterfaceText* label = options->GetText("back_label");
    ASSERT_TRUE(label);
    EXPECT_GT(label->x, back->GetX());
    EXPECT_LT(label->x, back->GetX() + back->GetWidth());
    EXPECT_GT(label->y, back->GetY());
    EXPECT_LT(label->y, back->GetY() + back->GetHeight());
    // The hidden window draws nothing where it would lie, below the panel.
    const float hintY = 660 * f - 384 * f + h / 2;
    EXPECT_EQ(BrightIn(image, 310 * f, hintY + 5, 700 * f, hintY + 30 * f), 0);

    // The profile's name box: the input mark follows the three letters.
    CPInterface* profile = Load("profile");
    profile->GetEditBox("name")->SetText("ABC");
    Frame({profile});
    const auto named = Screenshot(Name("interface_profile"));
    const SPFont* font = m_fonts->GetFont("menu");
    ASSERT_NE(font, nullptr);
    float pen = 380 * f + 0.5f;
    for (unsigned char c : {'A', 'B', 'C'})
        pen += (font->advances[c] - font->pad - font->spacing / 2) * f;
    const float top = 220 * f + 0.5f - 384 * f + h / 2;
    // The mark sits at the bottom of its cell.
    EXPECT_GT(BrightIn(named, pen, top + 12 * f, pen + font->advances['_'] * f, top + 17 * f + 1, Grey), 3);
    EXPECT_EQ(BrightIn(named, pen + font->advances['_'] * f + 2, top, pen + 60 * f, top + 17 * f + 1), 0);
}

// Every character of the demo's texts and key labels has a glyph in both of
// its fonts, and the two letters outside the font's alphabet rows, ё and Ё,
// draw.
TEST_P(Screens, DemoFontsHoldEveryCharacterOfTheDemosTexts)
{
    std::string characters;
    std::istringstream strings(kvtest::ReadWholeFile(m_dir->Path() / "Data/strings.txt"));
    for (std::string line; std::getline(strings, line);)
        if (line.rfind("//", 0) != 0 && line.find('~') != std::string::npos) characters += line.substr(line.find('~') + 1);
    std::istringstream actions(kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg"));
    for (std::string line; std::getline(actions, line);) {
        const std::size_t first = line.find(';'), second = line.find(';', first + 1);
        if (first != std::string::npos && second != std::string::npos)
            characters += line.substr(first + 1, second - first - 1);
    }
    ASSERT_NE(characters.find('\xB8'), std::string::npos); // ё is among them
    for (const char* name : {"menu", "hud"}) {
        const SPFont* font = m_fonts->GetFont(name);
        ASSERT_NE(font, nullptr) << name;
        for (const unsigned char c : characters) {
            // A caret breaks the line: it is never drawn.
            if (c < 32 || c == '^') continue;
            EXPECT_GT(font->advances[c], font->pad) << name << ": character " << int(c);
        }
    }

    m_lookup.texts["small"] = "\xB8";
    m_lookup.texts["capital"] = "\xA8";
    m_dir->Write("Data/Interface/letters1024.int", "nobody\nui.tga,512,512\n0,off,0,0,1,255,255,255\n"
                                                   "text\nsmall_menu menu,100,100,small\n"
                                                   "text\ncapital_menu menu,200,100,capital\n"
                                                   "text\nsmall_hud hud,100,200,small\n"
                                                   "text\ncapital_hud hud,200,200,capital\n");
    CPInterface* letters = Load("letters");
    Frame({letters});
    const auto image = Screenshot(Name("interface_letters"));
    for (const auto& [x, y] : {std::pair{100, 100}, std::pair{200, 100}, std::pair{100, 200}, std::pair{200, 200}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_GT(BrightIn(image, float(x) * f, float(y) * f, float(x + 16) * f, float(y + 18) * f, Grey), 3);
    }
}

// The demo's panels hold every button clear of their rims; the key
// bindings' title and the line under the rows start where the rows start;
// the HUD's dark backings (the labels', the checkpoint timer's, the
// message's and the pause's) never meet.
TEST_P(Screens, DemoLayoutsKeepButtonsInsideTheirPanelsAndBoxesApart)
{
    const float rim = 12 * f;
    for (const char* name : {"options", "controls", "profile", "shop", "results"}) {
        SCOPED_TRACE(name);
        CPInterface* screen = Load(name);
        const CPWindow* panel = screen->GetElement("panel");
        ASSERT_TRUE(panel);
        int buttons = 0;
        for (const auto& element : screen->GetElements()) {
            if (!dynamic_cast<const CPButton*>(element.Get())) continue;
            ++buttons;
            EXPECT_GE(element->GetX(), panel->GetX() + rim) << element->GetName();
            EXPECT_GE(element->GetY(), panel->GetY() + rim) << element->GetName();
            EXPECT_LE(element->GetX() + element->GetWidth(), panel->GetX() + panel->GetWidth() - rim)
                << element->GetName();
            EXPECT_LE(element->GetY() + element->GetHeight(), panel->GetY() + panel->GetHeight() - rim)
                << element->GetName();
        }
        EXPECT_GT(buttons, 0);
    }

    CPInterface* controls = Load("controls");
    const InterfaceText* row = controls->GetText("act1");
    ASSERT_TRUE(row);
    for (const char* text : {"controls_title", "warning"}) {
        ASSERT_TRUE(controls->GetText(text)) << text;
        EXPECT_EQ(controls->GetText(text)->x, row->x) << text;
    }

    CPInterface* hud = Load("game_interface");
    std::vector<const CPWindow*> boxes;
    for (const auto& element : hud->GetElements())
        if (element->GetName().ends_with("_back")) boxes.push_back(element.Get());
    EXPECT_GE(boxes.size(), 10u);
    const float gap = 4 * f;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const CPWindow &a = *boxes[i], &b = *boxes[j];
            const bool apart = a.GetX() + a.GetWidth() + gap <= b.GetX() + 0.5f ||
                               b.GetX() + b.GetWidth() + gap <= a.GetX() + 0.5f ||
                               a.GetY() + a.GetHeight() + gap <= b.GetY() + 0.5f ||
                               b.GetY() + b.GetHeight() + gap <= a.GetY() + 0.5f;
            EXPECT_TRUE(apart) << a.GetName() << " meets " << b.GetName();
        }
    for (const char* label : {"life_label", "equipment_label", "super_label", "mines_label"})
        EXPECT_TRUE(hud->GetText(label)) << label;
}

TEST_P(Screens, RotatedWindowTurnsAboutItsBottomEdgeMiddle)
{
    m_dir->Write("Data/Interface/turn1024.int",
                 "nobody\nui.tga,512,512\n0,off,0,0,1,1,1,1\nwindow\nbar 400,300,200,40,256,0,256,64\n");
    CPInterface* screen = Load("turn");
    screen->GetElement("bar")->SetRotation(1.5707964f);
    screen->UpdateBuffers();
    Frame({screen});
    const auto image = Screenshot(Name("interface_rotated"));
    // The pivot (500, 340); turned, the bar spans x 500..540 and y 240..440.
    EXPECT_TRUE(kvtest::ColorNear(Pixel(image, 520, 260), kNormal));
    EXPECT_TRUE(kvtest::ColorNear(Pixel(image, 520, 420), kNormal));
    EXPECT_EQ(Pixel(image, 480, 260) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(image, 420, 320) & 0xFFFFFF, 0u);
}

TEST_P(Screens, LensFlareShowsOnlyWhileTheSunIsVisible)
{
    auto* flare = Load<CPLensFlareInterface>("lensflare2", 198);
    flare->SetSun(true, 200, 150);
    Frame({flare});
    auto image = Screenshot(Name("interface_lensflare"));
    EXPECT_TRUE(Bright(At(image, 200, 150))); // step 0 sits on the sun
    flare->SetSun(false, 200, 150);
    Frame({flare});
    image = ReadBackBuffer();
    EXPECT_EQ(At(image, 200, 150) & 0xFFFFFF, 0u);
}

// The icon buttons at the launcher's sizes: normal, with the pointer over it
// and pressed, a "+" (the options' first) shows its plus and a "−" (the
// profile's third delete) its minus, each on the state's button colour as
// the buttons beside them are, so that the two are told apart and read as
// buttons in every state; the minus is one straight bar, never two dashes a
// row apart. Pictures:
// interface_icons_<state>_<button>_<size>.png.
class IconButtons : public Screens {};

TEST_P(IconButtons, ALitPlusAndMinusKeepTheirSignsAndTheMinusStaysStraight)
{
    CPInterface* screens[] = {Load("options"), Load("profile")};
    for (CPInterface* screen : screens)
        screen->Activate(450);
    // How yellow a pixel is: the signs' colour against the fills, the rim
    // and the panel, none of which has less blue than red or green.
    auto yellow = [](std::uint32_t p) {
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        return std::max(0, std::min(r, g) - b);
    };
    const char* const states[] = {"normal", "over", "pressed"};
    const std::uint32_t fills[] = {kNormal, kOver, kPressed};
    for (int state = 0; state < 3; ++state) {
        for (const auto& [screen, name] :
             {std::pair{screens[0], "sound_plus"}, std::pair{screens[1], "del3"}}) {
            SCOPED_TRACE(std::string(states[state]) + " " + name);
            const CPWindow* button = screen->GetElement(name);
            ASSERT_TRUE(button);
            const float x0 = button->GetX() + 0.5f, y0 = button->GetY() + 0.5f;
            const float w = button->GetWidth(), h = button->GetHeight();
            MouseUpAllInterfaces(0, 0, 0);
            MouseMoveAllInterfaces(state ? x0 + w * 0.8f : 1, state ? y0 + h * 0.8f : 1);
            if (state == 2) MouseDownAllInterfaces(0, x0 + w * 0.8f, y0 + h * 0.8f);
            Frame({screen});
            const auto image = Screenshot(std::string("interface_icons_") + states[state] + "_" + name + "_" +
                                          std::to_string(GetParam().width) + "x" +
                                          std::to_string(GetParam().height) + ".png");
            auto at = [&](float u, float v) { return At(image, int(x0 + u * w), int(y0 + v * h)); };
            // The state's colour beside the sign; the bar across the middle.
            EXPECT_TRUE(kvtest::ColorNear(at(0.25f, 0.25f), fills[state], 12));
            EXPECT_GT(yellow(at(0.3f, 0.5f)), 100);
            // Only the plus has a stem above the bar.
            const bool plus = name[0] == 's';
            EXPECT_EQ(yellow(at(0.5f, 0.3f)) > 100, plus);
            if (plus) continue;
            // The bar's middle row, column by column.
            float lowest = 1e9f, highest = -1e9f;
            for (int x = int(x0 + w * 0.25f); x < int(x0 + w * 0.75f); ++x) {
                float sum = 0, weighted = 0;
                for (int y = int(y0 + h * 0.3f); y < int(y0 + h * 0.7f); ++y) {
                    sum += float(yellow(At(image, x, y)));
                    weighted += float(yellow(At(image, x, y))) * float(y);
                }
                ASSERT_GT(sum, 0.0f) << x;
                lowest = std::min(lowest, weighted / sum);
                highest = std::max(highest, weighted / sum);
            }
            EXPECT_LT(highest - lowest, 0.3f) << "the minus steps by " << highest - lowest << " px";
        }
    }
}

// The demo's icon buttons (a square picture: a sign on a button's ground) in
// every screen: each picture, normal, for the pointer over it and pressed,
// stands on a ground of its own, and the lit ones hold the sign of the
// normal picture, texel for texel, and nothing else in its colour; so a lit
// "+" is never a lit "−", and neither is a corner of the big buttons'
// pictures.
TEST_F(InterfaceFixture, EveryLitIconButtonHoldsItsSign)
{
    const std::string tga = kvtest::ReadWholeFile("Data/Textures/ui.tga");
    plat::TextureImage atlas;
    plat::TextureLoadOptions options;
    options.MipLevels = 1;
    options.Format = plat::D3DFMT_A8R8G8B8;
    ASSERT_EQ(plat::LoadTextureFromMemory(tga.data(), tga.size(), plat::TextureKind::Tex2D, options, atlas),
              plat::D3D_OK);
    const plat::TextureLevel& level = atlas.Faces.at(0).at(0);
    auto texel = [&](int x, int y) {
        std::uint32_t p = 0;
        if (x >= 0 && y >= 0 && x < int(level.Width) && y < int(level.Height))
            std::memcpy(&p, &level.Data[std::size_t(y) * level.Pitch + std::size_t(x) * 4], 4);
        return p;
    };
    // A picture's corner and size in the atlas, in texels.
    struct Cell {
        int x, y, w, h;
    };
    auto cell = [&](const CPWindow* picture) {
        const SPVertex* corners = picture->GetVertices();
        auto texels = [](float uv, UINT size) { return int(std::lround(uv * float(size))); };
        return Cell{texels(corners[0].u0, level.Width), texels(corners[0].v0, level.Height),
                    texels(corners[2].u0 - corners[0].u0, level.Width),
                    texels(corners[2].v0 - corners[0].v0, level.Height)};
    };

    int icons = 0;
    for (const auto& entry : std::filesystem::directory_iterator("Data/Interface")) {
        const std::string file = entry.path().filename().string();
        if (!file.ends_with("1024.int")) continue;
        const std::string text = kvtest::ReadWholeFile(entry.path());
        CPTextReader reader(text.data(), std::int32_t(text.size()));
        std::string owner, atlasLine;
        reader.ReadLine(owner);
        reader.ReadLine(atlasLine);
        if (!atlasLine.starts_with("ui.tga,")) continue;
        CPInterface* screen = Load(file.substr(0, file.size() - 8));
        for (const auto& button : screen->GetButtons()) {
            const Cell normalCell = cell(button->GetPicture(CPButton::Normal));
            const int nx = normalCell.x, ny = normalCell.y, w = normalCell.w, h = normalCell.h;
            int clear = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    clear += (texel(nx + x, ny + y) >> 24) == 0;
            // The big buttons are wide; a wholly clear picture is no icon but
            // a place that takes clicks (the letterbox's).
            if (w != h || clear == w * h) continue;
            ++icons;
            // The sign's colour, at the middle, where both signs cross it.
            const std::uint32_t signColour = texel(nx + w / 2, ny + h / 2) & 0xFFFFFF;
            const auto isSign = [signColour](std::uint32_t p) {
                return p >> 24 == 0xFF && (p & 0xFFFFFF) == signColour;
            };
            EXPECT_LT(clear, w * h / 2) << file << " " << button->GetName() << ": the normal picture is no button";
            for (int state : {CPButton::Over, CPButton::Pressed}) {
                SCOPED_TRACE(file + " " + button->GetName() + (state == CPButton::Over ? " over" : " pressed"));
                const Cell litCell = cell(button->GetPicture(state));
                EXPECT_TRUE(litCell.w == w && litCell.h == h);
                const int lx = litCell.x, ly = litCell.y;
                int sign = 0, stray = 0, ground = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::uint32_t normal = texel(nx + x, ny + y), lit = texel(lx + x, ly + y);
                        if (isSign(normal)) {
                            sign += lit == normal;
                            stray += lit != normal;
                        } else {
                            stray += isSign(lit);
                            ground += lit >> 24 == 0xFF && lit != normal;
                        }
                    }
                EXPECT_GT(sign, 0);
                EXPECT_EQ(stray, 0);
                EXPECT_GT(ground, w * h / 2);
            }
        }
    }
    // Delete in the profile, buy in the shop, the options' steps and the key
    // bindings.
    EXPECT_GE(icons, 3 + 4 + 7 + 10);
}

// The profile's load buttons say so in a word, drawn whole inside the
// button at every size: its letters lie within the button's picture, clear
// of its rim, and light its middle row.
TEST_P(IconButtons, TheProfilesLoadButtonsSayLoadInside)
{
    UseDemoTexts();
    ASSERT_FALSE(m_lookup.texts["profile_load"].empty());
    CPInterface* profile = Load("profile");
    Frame({profile});
    const auto image = Screenshot(Name("interface_profile_load"));
    for (const char* slot : {"1", "2", "3"}) {
        SCOPED_TRACE(slot);
        const CPWindow* button = profile->GetElement(std::string("load") + slot);
        const InterfaceText* label = profile->GetText(std::string("load") + slot + "_label");
        ASSERT_TRUE(button && label && label->textObject);
        EXPECT_EQ(label->text, m_lookup.texts["profile_load"]);
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const SPVertex& v : label->textObject->GetMesh()->Vertices()) {
            left = std::min(left, v.x);
            right = std::max(right, v.x);
            top = std::min(top, v.y);
            bottom = std::max(bottom, v.y);
        }
        const float x0 = button->GetX(), y0 = button->GetY();
        const float x1 = x0 + button->GetWidth(), y1 = y0 + button->GetHeight();
        EXPECT_GE(left, x0 + 3);
        EXPECT_LE(right, x1 - 3);
        EXPECT_GE(top, y0 + 1);
        EXPECT_LE(bottom, y1 - 1);
        EXPECT_GT(BrightIn(image, x0 + 4, y0 + 4, x1 - 4, y1 - 4, Grey), 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconButtons,
                         ::testing::Values(Size{640, 480}, Size{1024, 768}, Size{1280, 1024}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The HUD's labels and values in its upper corners, the checkpoint's timer
// and the pause (its box shown with it) at the smallest size and the
// launcher's: each drawn whole inside its dark box, clear of its edges,
// and its letters tall enough to read at 640 x 480 (the capitals of a line
// at least 12 layout units high, 7.5 pixels there). The values stand for
// the longest the demo shows.
class HudLabels : public Screens {};

TEST_P(HudLabels, LabelsReadAndStayInsideTheirBoxes)
{
    UseDemoTexts();
    CPInterface* hud = Load("game_interface");
    for (const auto& [name, value] : {std::pair{"life", "100"},
                                      {"mines", "00"},
                                      {"score", "00000"},
                                      {"kills", "00"},
                                      {"money", "1500"},
                                      {"time", "10:00"},
                                      {"laptime", "59:59.99"},
                                      {"cd", "120"},
                                      {"pause", m_lookup.texts["pause_title"].c_str()},
                                      {"pause_keys", m_lookup.texts["pause_keys"].c_str()}}) {
        InterfaceText* text = hud->GetText(name);
        ASSERT_TRUE(text) << name;
        text->text = value;
        m_fonts->BuildTextQuads(text->textObject.Get(), text->x, text->y, text->fontName, value);
    }
    Frame({hud});
    const auto image = Screenshot(Name("interface_hud_labels"));
    const struct {
        const char* text;
        const char* box;
    } labels[] = {
        {"life_label", "life_label_back"},
        {"equipment_label", "equipment_label_back"},
        {"super_label", "super_label_back"},
        {"mines_label", "mines_label_back"},
        {"life", "life_back"},
        {"mines", "mines_back"},
        {"score_label", "stats_back"},
        {"money_label", "stats_back"},
        {"laptime", "stats_back"},
        {"cd_label", "cd_back"},
        {"cd", "cd_back"},
        {"pause", "pause_back"},
        {"pause_keys", "pause_back"},
    };
    for (const auto& label : labels) {
        SCOPED_TRACE(label.text);
        const InterfaceText* text = hud->GetText(label.text);
        const CPWindow* box = hud->GetElement(label.box);
        ASSERT_TRUE(text && box);
        const SPFont* font = m_fonts->GetFont(text->fontName);
        ASSERT_NE(font, nullptr);
        const float x0 = box->GetX(), y0 = box->GetY(), x1 = x0 + box->GetWidth(), y1 = y0 + box->GetHeight();
        // Every light pixel in and just around the box lies inside it, two
        // pixels clear of its edges.
        int outside = 0;
        for (int y = int(y0) - 2; y < int(y1) + 2; ++y)
            for (int x = int(x0) - 2; x < int(x1) + 2; ++x)
                if (x >= 0 && y >= 0 && Grey(At(image, x, y)))
                    outside += x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2;
        EXPECT_EQ(outside, 0) << "the text reaches its box's edge";
        // The text's own line: how high its letters stand.
        int top = g_nScreenHeight, bottom = -1;
        for (int y = int(text->y); y < int(text->y + font->cellHeight * f); ++y)
            for (int x = int(x0); x < int(x1); ++x)
                if (Grey(At(image, x, y))) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GT(bottom, top) << "nothing drawn";
        EXPECT_GE(float(bottom - top + 1), 12 * f) << "letters " << bottom - top + 1 << " px high";
    }
}

// The line that lights while a fighter is in reach and the checkpoint's
// timer under it stand at the screen's middle, and so do their texts: each
// box's middle within a pixel of the screen's, each text's letters as far
// from its box's left edge as from its right (within 3 layout units).
TEST_P(HudLabels, TheReachLineAndTheCheckpointTimerStandAtTheMiddle)
{
    UseDemoTexts();
    CPInterface* hud = Load("game_interface");
    for (const auto& [name, value] : {std::pair{"reach", m_lookup.texts["hud_reach"].c_str()}, {"cd", "120"}}) {
        InterfaceText* text = hud->GetText(name);
        ASSERT_TRUE(text) << name;
        text->text = value;
        m_fonts->BuildTextQuads(text->textObject.Get(), text->x, text->y, text->fontName, value);
    }
    CPWindow* reachBack = hud->GetElement("reach_back");
    ASSERT_TRUE(reachBack);
    reachBack->SetVisible(true);
    hud->UpdateBuffers();
    Frame({hud});
    const auto image = Screenshot(Name("interface_hud_middle"));
    for (const auto& [name, box] : {std::pair{"reach", "reach_back"}, {"cd_label", "cd_back"}, {"cd", "cd_back"}}) {
        SCOPED_TRACE(name);
        const InterfaceText* text = hud->GetText(name);
        const CPWindow* back = hud->GetElement(box);
        ASSERT_TRUE(text && back);
        const SPFont* font = m_fonts->GetFont(text->fontName);
        ASSERT_NE(font, nullptr);
        const float x0 = back->GetX(), x1 = x0 + back->GetWidth();
        EXPECT_NEAR((x0 + x1) / 2, g_nScreenWidth / 2.0f, 1.0f) << "the box's middle";
        int left = g_nScreenWidth, right = -1;
        for (int y = int(text->y); y < int(text->y + font->cellHeight * f); ++y)
            for (int x = int(x0) + 2; x < int(x1) - 2; ++x)
                if (Grey(At(image, x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GT(right, left) << "nothing drawn";
        EXPECT_NEAR(float(left) - x0, x1 - float(right + 1), 6 * f) << "from " << left << " to " << right;
    }
}

// The HUD at every shape of screen the launcher can offer (4:3, 5:4, 16:10,
// 16:9): every picture of it lies within the screen, and the overheat bar
// stands right above the weapon slots, as laid out for 1024 x 768.
class HudPlaces : public Screens {};

TEST_P(HudPlaces, EveryPictureStaysOnTheScreen)
{
    CPInterface* hud = Load("game_interface");
    for (const auto& element : hud->GetElements()) {
        const CPWindow& w = *element;
        EXPECT_TRUE(w.GetX() >= -1 && w.GetY() >= -1 && w.GetX() + w.GetWidth() <= g_nScreenWidth + 1 &&
                    w.GetY() + w.GetHeight() <= g_nScreenHeight + 1)
            << w.GetName() << " at " << w.GetX() << ", " << w.GetY() << " to " << w.GetX() + w.GetWidth() << ", "
            << w.GetY() + w.GetHeight();
    }
    const CPWindow* bar = hud->GetElement("overheat1");
    const CPWindow* slot = hud->GetElement("slot1");
    ASSERT_TRUE(bar && slot);
    const float gap = slot->GetY() - (bar->GetY() + bar->GetHeight());
    EXPECT_NEAR(gap, 8 * f * GetInterfaceScale().aspect, 1.0f) << "the overheat bar is not right above the slots";
}

INSTANTIATE_TEST_SUITE_P(Sizes, HudPlaces,
                         ::testing::Values(Size{640, 480}, Size{1024, 768}, Size{1280, 1024}, Size{1280, 800},
                                           Size{1280, 720}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

INSTANTIATE_TEST_SUITE_P(Sizes, HudLabels,
                         ::testing::Values(Size{640, 480}, Size{1024, 768}, Size{1280, 1024}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The shop's lines of how far each weapon reaches, at the smallest size, the
// launcher's and 1280 x 1024: in the same words for every weapon, in the
// same size as the weapons' names above them (their first capitals as high,
// within a pixel), each line ending before its row's price.
class ShopDescriptions : public Screens {};

TEST_P(ShopDescriptions, ReadAsTheNamesAndEndBeforeThePrice)
{
    UseDemoTexts();
    EXPECT_EQ(m_lookup.texts["w_ssrlauncher_desc"], m_lookup.texts["w_mgun2x_desc"]) << "one reach, two wordings";
    CPInterface* shop = Load("shop");
    const std::pair<const char*, std::string> texts[] = {
        {"offer1", m_lookup.texts["w_ssrlauncher"]},
        {"desc1", m_lookup.texts["w_ssrlauncher_desc"]},
        {"price1", "1000"},
        {"offer2", m_lookup.texts["w_mgun2x"]},
        {"desc2", m_lookup.texts["w_mgun2x_desc"]},
        {"price2", m_lookup.texts["shop_fitted"]},
    };
    for (const auto& [name, value] : texts) {
        InterfaceText* text = shop->GetText(name);
        ASSERT_TRUE(text) << name;
        ASSERT_FALSE(value.empty()) << name;
        text->text = value;
        m_fonts->BuildTextQuads(text->textObject.Get(), text->x, text->y, text->fontName, value);
    }
    Frame({shop});
    const auto image = Screenshot(Name("interface_shop_descriptions"));
    // How high a line's first letter, a capital, stands, and where the line
    // ends on the right.
    const auto measure = [&](const InterfaceText* text, int& height, int& right) {
        const SPFont* font = m_fonts->GetFont(text->fontName);
        ASSERT_NE(font, nullptr);
        const float band = text->y + font->cellHeight * f * GetInterfaceScale().aspect;
        const unsigned char first = static_cast<unsigned char>(text->text[0]);
        const float firstRight = text->x + (font->advances[first] - font->pad) * f;
        int top = g_nScreenHeight, bottom = -1;
        right = -1;
        for (int y = int(text->y); y < int(band); ++y)
            for (int x = int(text->x); x < int(shop->GetElement("buy1")->GetX()); ++x)
                if (Grey(At(image, x, y))) {
                    right = std::max(right, x);
                    if (x < int(firstRight)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
        ASSERT_GT(bottom, top) << "nothing drawn";
        height = bottom - top + 1;
    };
    for (const int row : {1, 2}) {
        SCOPED_TRACE(row);
        const InterfaceText* name = shop->GetText("offer" + std::to_string(row));
        const InterfaceText* text = shop->GetText("desc" + std::to_string(row));
        const InterfaceText* price = shop->GetText("price" + std::to_string(row));
        ASSERT_TRUE(name && text && price);
        int nameHeight = 0, height = 0, nameRight = 0, right = 0;
        measure(name, nameHeight, nameRight);
        measure(text, height, right);
        if (HasFatalFailure()) return;
        EXPECT_NEAR(height, nameHeight, 1) << "capitals " << height << " px high under a name's " << nameHeight;
        EXPECT_LT(float(right), price->x) << "the line runs under the price";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShopDescriptions,
                         ::testing::Values(Size{640, 480}, Size{1024, 768}, Size{1280, 1024}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The pointer at the default size and at the sizes the launcher offers.
class Pointer : public Screens {};

// The arrow's tip is drawn on the pixel the pointer hits: on a dark ground
// its white body begins there, with nothing of it above or to the left but
// its black line; on a button's top or left edge it hovers the button, and
// a pixel further out it does not.
TEST_P(Pointer, TheArrowsTipIsDrawnWhereThePointerHits)
{
    CPInterface* menu = Load("mainmenu");
    menu->Activate(450);
    const CPWindow* exit = menu->GetElement("exit");
    ASSERT_NE(exit, nullptr);
    // The first pixel row and column the button covers (pixel centres lie on
    // whole numbers).
    const int left = int(std::ceil(exit->GetX())), top = int(std::ceil(exit->GetY()));
    const int midX = left + int(exit->GetWidth() / 2), midY = top + int(exit->GetHeight() / 2);
    const int farX = int(exit->GetX() + exit->GetWidth()) - 6;

    // On the empty ground left of the buttons, below the showcase.
    const int groundX = int(60 * f), groundY = g_nScreenHeight - int(120 * f);
    MouseMoveAllInterfaces(float(groundX), float(groundY));
    Frame({menu});
    auto image = Screenshot(Name("pointer_ground"));
    EXPECT_TRUE(Bright(At(image, groundX, groundY))) << "the arrow's tip is not at the pointer";
    for (int y = groundY - 8; y < groundY + int(40 * f); ++y)
        for (int x = groundX - 8; x < groundX + int(40 * f); ++x)
            if ((At(image, x, y) & 0xFFFFFF) != 0) {
                EXPECT_TRUE(x >= groundX - 1 && y >= groundY - 1)
                    << "the arrow is drawn at " << x << ", " << y << ", beyond its tip";
            }

    const struct {
        const char* where;
        int x, y;
        bool hovers;
    } cases[] = {
        {"top edge", midX, top, true},
        {"left edge", left, midY, true},
        {"above the top edge", midX, top - 1, false},
        {"left of the left edge", left - 1, midY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        MouseMoveAllInterfaces(float(c.x), float(c.y));
        Frame({menu});
        image = Screenshot(Name("pointer_edge"));
        EXPECT_EQ(kvtest::ColorNear(At(image, farX, midY), kOver), c.hovers);
        if (c.hovers) {
            EXPECT_TRUE(Bright(At(image, c.x, c.y))) << "the arrow's tip is not at the pointer";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Pointer, ::testing::Values(Size{640, 480}, Size{1024, 768}, Size{1280, 1024}, Size{1600, 1200}),
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

// The shapes of screen the launcher offers (4:3, 5:4, 16:10, 16:9), from
// 640 x 480 to 1920 x 1080, in a window and full screen on a desktop of the
// same shape or of another (whose pixels then show wider or narrower than
// tall).
struct Shape {
    int width, height;
    int desktopWidth = 0, desktopHeight = 0; // full screen on that desktop; 0: windowed
};

std::string ShapeName(const Shape& s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height) +
           (s.desktopWidth > 0
                ? "_on_" + std::to_string(s.desktopWidth) + "x" + std::to_string(s.desktopHeight)
                : "");
}

// A rectangle in pixels that grows to hold what is added to it.
struct Extent {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    void Add(float x0, float y0, float x1, float y1)
    {
        left = std::min(left, x0), top = std::min(top, y0);
        right = std::max(right, x1), bottom = std::max(bottom, y1);
    }
    bool Empty() const { return right < left; }
};

// The names of a layout's texts, in its order.
std::vector<std::string> TextNames(const std::string& layout)
{
    std::istringstream lines(kvtest::ReadWholeFile("Data/Interface/" + layout + "1024.int"));
    std::vector<std::string> names;
    bool next = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (next) names.push_back(line.substr(0, line.find(' ')));
        next = line == "text";
    }
    return names;
}

// Where the lit pixels of a picture lie (nothing is drawn in black).
Extent Lit(const std::vector<std::uint32_t>& image, int width, int height)
{
    Extent e;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((image[std::size_t(y) * std::size_t(width) + std::size_t(x)] & 0xFFFFFF) != 0)
                e.Add(float(x), float(y), float(x + 1), float(y + 1));
    return e;
}

// The taken-key line of the key bindings, as the options script writes it:
// "Клавиша E снята с действия "Предыдущее оружие"" (its longest), and
// under it, when the file could not be written, "Не сохранено: действует
// до выхода из игры".
const std::string kTakenKey = "\xCA\xEB\xE0\xE2\xE8\xF8\xE0 E \xF1\xED\xFF\xF2\xE0 \xF1 "
                              "\xE4\xE5\xE9\xF1\xF2\xE2\xE8\xFF \"\xCF\xF0\xE5\xE4\xFB\xE4\xF3\xF9\xE5\xE5 "
                              "\xEE\xF0\xF3\xE6\xE8\xE5\"";
const std::string kNotKept =
    "\xCD\xE5 \xF1\xEE\xF5\xF0\xE0\xED\xE5\xED\xEE: \xE4\xE5\xE9\xF1\xF2\xE2\xF3\xE5\xF2 "
    "\xE4\xEE \xE2\xFB\xF5\xEE\xE4\xE0 \xE8\xE7 \xE8\xE3\xF0\xFB";

// The options' longest screen size: full screen, the desktop's size and the
// picture's, "1920 x 1080, весь экран" over "растянута картинка 1280 x 1024".
const std::string kStretched =
    "1920 x 1080, \xE2\xE5\xF1\xFC \xFD\xEA\xF0\xE0\xED^"
    "\xF0\xE0\xF1\xF2\xFF\xED\xF3\xF2\xE0 \xEA\xE0\xF0\xF2\xE8\xED\xEA\xE0 1280 x 1024";

// The demo's screens at every shape, as their scripts show them: each text
// a script fills holds a stand-in (the key bindings their own longest
// texts), the pointer's arrow hidden. Full screen on a desktop the fixture
// has no focus, so its device draws nothing: there the screens are checked
// as laid out, in a window by the pixels drawn too.
class ScreenShapes : public InterfaceFixture, public ::testing::WithParamInterface<Shape> {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        if (HasFatalFailure()) return;
        const Shape& shape = GetParam();
        plat::CapabilityProfile profile;
        if (shape.desktopWidth > 0)
            profile.desktopSize = std::make_pair(shape.desktopWidth, shape.desktopHeight);
        m_profile = std::make_unique<plat::ScopedCapabilityProfile>(profile);
        g_nFullScreen = shape.desktopWidth > 0 ? 1 : 0;
        ReadDemoTexts(m_lookup, m_dir->Path());
        StartAt(shape.width, shape.height);
        f = float(shape.width) / 1024.0f;
        // How many pixels a layout unit is down the screen.
        fy = f * GetInterfaceScale().aspect;
    }
    void TearDown() override
    {
        InterfaceFixture::TearDown();
        m_profile.reset();
    }

    bool Windowed() const { return GetParam().desktopWidth == 0; }

    void SetText(CPInterface* screen, const std::string& name, const std::string& value)
    {
        InterfaceText* text = screen->GetText(name);
        ASSERT_TRUE(text) << name;
        text->text = value;
        m_fonts->BuildTextQuads(text->textObject.Get(), text->x, text->y, text->fontName, value);
    }

    CPInterface* Show(const std::string& layout)
    {
        CPInterface* screen = Load(layout);
        screen->SelectCursor("none");
        for (const std::string& name : TextNames(layout))
            if (const InterfaceText* text = screen->GetText(name); text && text->text.empty())
                SetText(screen, name, "0000");
        if (layout == "controls") {
            // Each row's action (the bindings' labels) and the longest key
            // text; the taken-key line with the line under it.
            std::istringstream lines(kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Actions.cfg"));
            int row = 0;
            for (std::string line; std::getline(lines, line) && row < 10;) {
                const std::size_t first = line.find(';'), second = line.find(';', first + 1);
                if (second == std::string::npos) continue;
                ++row;
                SetText(screen, "act" + std::to_string(row), line.substr(first + 1, second - first - 1));
                SetText(screen, "key" + std::to_string(row), m_lookup.texts["controls_press"]);
            }
            EXPECT_EQ(row, 10);
            SetText(screen, "warning", kTakenKey + "^" + kNotKept);
        }
        if (layout == "options") SetText(screen, "resolution_value", kStretched);
        return screen;
    }

    // What a screen lays out: its pictures shown and its texts' quads.
    static Extent Laid(const CPInterface& screen, const std::string& layout)
    {
        Extent e;
        for (const auto& element : screen.GetElements())
            if (element->IsVisible())
                e.Add(element->GetX(), element->GetY(), element->GetX() + element->GetWidth(),
                      element->GetY() + element->GetHeight());
        for (const std::string& name : TextNames(layout))
            if (const InterfaceText* text = screen.GetText(name); text && text->textObject)
                for (const SPVertex& v : text->textObject->GetMesh()->Vertices())
                    e.Add(v.x, v.y, v.x, v.y);
        return e;
    }

    std::unique_ptr<plat::ScopedCapabilityProfile> m_profile;
    float f = 1, fy = 1;
};

// Every demo screen lies inside the screen with the margins the options'
// panel keeps (as the profile's, the shop's and the results' do): nothing
// of it above or below that panel, and 100 layout columns clear of each
// side; that panel keeps 5 % of the screen's height above and below. No
// two buttons of a screen meet, and a screen's texts lie on its panel.
TEST_P(ScreenShapes, EveryScreenKeepsTheMarginsOfTheOptionsPanel)
{
    const float width = float(g_nScreenWidth), height = float(g_nScreenHeight);
    CPInterface* options = Show("options");
    const CPWindow* panel = options->GetElement("panel");
    ASSERT_TRUE(panel);
    const float top = panel->GetY(), bottom = panel->GetY() + panel->GetHeight();
    EXPECT_GE(top, 0.05f * height);
    EXPECT_LE(bottom, 0.95f * height);
    const float side = 100 * f;
    for (const char* layout : {"options", "mainmenu", "controls", "profile", "shop", "results"}) {
        SCOPED_TRACE(layout);
        CPInterface* screen = std::string(layout) == "options" ? options : Show(layout);
        const Extent laid = Laid(*screen, layout);
        EXPECT_GE(laid.top, top - 1);
        EXPECT_LE(laid.bottom, bottom + 1);
        EXPECT_GE(laid.left, side);
        EXPECT_LE(laid.right, width - side);
        if (const CPWindow* ground = screen->GetElement("panel")) {
            Extent texts;
            for (const std::string& name : TextNames(layout))
                if (const InterfaceText* text = screen->GetText(name); text && text->textObject)
                    for (const SPVertex& v : text->textObject->GetMesh()->Vertices())
                        texts.Add(v.x, v.y, v.x, v.y);
            EXPECT_GE(texts.left, ground->GetX());
            EXPECT_GE(texts.top, ground->GetY());
            EXPECT_LE(texts.right, ground->GetX() + ground->GetWidth());
            EXPECT_LE(texts.bottom, ground->GetY() + ground->GetHeight());
        }
        const auto& buttons = screen->GetButtons();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                const CPButton &a = *buttons[i], &b = *buttons[j];
                EXPECT_TRUE(a.GetX() + a.GetWidth() <= b.GetX() || b.GetX() + b.GetWidth() <= a.GetX() ||
                            a.GetY() + a.GetHeight() <= b.GetY() || b.GetY() + b.GetHeight() <= a.GetY())
                    << a.GetName() << " meets " << b.GetName();
            }
        if (!Windowed()) continue;
        Frame({screen});
        const Extent drawn =
            Lit(Screenshot(std::string("shapes_") + layout + "_" + ShapeName(GetParam()) + ".png"),
                g_nScreenWidth, g_nScreenHeight);
        ASSERT_FALSE(drawn.Empty()) << "nothing drawn";
        EXPECT_GE(drawn.top, top - 1) << "drawn from row " << drawn.top;
        EXPECT_LE(drawn.bottom, bottom + 1) << "drawn down to row " << drawn.bottom;
        EXPECT_GE(drawn.left, side) << "drawn from column " << drawn.left;
        EXPECT_LE(drawn.right, width - side) << "drawn up to column " << drawn.right;
    }
}

// The key bindings' taken-key line, of one line or two, stands apart from
// the rows above it and from "Назад" below it: at least half a line (8
// layout rows) above the back button's top, and 4 below the last row's
// button; by the pixels it lights, in a window.
TEST_P(ScreenShapes, TheTakenKeyLineStandsClearOfBack)
{
    CPInterface* controls = Show("controls");
    const CPWindow* back = controls->GetElement("back");
    const CPWindow* last = controls->GetElement("bind10");
    ASSERT_TRUE(back && last);
    const float above = last->GetY() + last->GetHeight(), below = back->GetY();
    std::vector<std::uint32_t> without;
    if (Windowed()) {
        SetText(controls, "warning", " ");
        Frame({controls});
        without = ReadBackBuffer();
    }
    for (const std::string& warning : {kTakenKey, kTakenKey + "^" + kNotKept}) {
        SCOPED_TRACE(warning.size() > kTakenKey.size() ? "two lines" : "one line");
        SetText(controls, "warning", warning);
        Extent line;
        if (Windowed()) {
            Frame({controls});
            const auto with = Screenshot("shapes_controls_warning_" + ShapeName(GetParam()) + ".png");
            for (int y = 0; y < g_nScreenHeight; ++y)
                for (int x = 0; x < g_nScreenWidth; ++x)
                    if (At(with, x, y) != At(without, x, y))
                        line.Add(float(x), float(y), float(x + 1), float(y + 1));
        } else {
            for (const SPVertex& v : controls->GetText("warning")->textObject->GetMesh()->Vertices())
                line.Add(v.x, v.y, v.x, v.y);
        }
        ASSERT_FALSE(line.Empty()) << "no line drawn";
        EXPECT_GE(below - line.bottom, 8 * fy) << "the line ends " << below - line.bottom << " px above Back";
        EXPECT_GE(line.top - above, 4 * fy)
            << "the line starts " << line.top - above << " px below the last row";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenShapes,
                         ::testing::Values(Shape{640, 480}, Shape{800, 600}, Shape{1024, 768},
                                           Shape{1280, 1024}, Shape{1280, 800}, Shape{1680, 1050},
                                           Shape{1280, 720}, Shape{1366, 768}, Shape{1920, 1080},
                                           Shape{1920, 1080, 1920, 1080}, Shape{1280, 720, 1280, 1024},
                                           Shape{1280, 1024, 1920, 1080}, Shape{1024, 768, 1280, 1024},
                                           Shape{640, 480, 1920, 1080}),
                         [](const auto& info) { return ShapeName(info.param); });

INSTANTIATE_TEST_SUITE_P(Sizes, Screens, ::testing::Values(Size{1024, 768}, Size{1280, 1024}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
