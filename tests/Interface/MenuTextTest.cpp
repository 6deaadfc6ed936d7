// The demo's main menu and options screen with their own texts, drawn at the
// first start's 640 x 480 and at the layouts' 1024 x 768: every word is
// whole, and no picture shows an edge of its neighbour in the atlas.
#include "InterfaceFixture.h"

#include "Interface/InterfaceText.h"
#include "Interface/PWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::InterfaceFixture;

struct TextScreenSize {
    int width, height;
};

// Covered by a glyph: the white text raises the three channels of what lies
// behind it by at least 100 together, about a fifth opaque.
bool Inked(std::uint32_t p, std::uint32_t behind)
{
    int rise = 0;
    for (int shift : {16, 8, 0})
        rise += int((p >> shift) & 0xFF) - int((behind >> shift) & 0xFF);
    return rise >= 100;
}

// The atlas's light rims (the panel's and the button pictures').
bool LightRim(std::uint32_t p)
{
    return std::min({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) > 180;
}

class MenuText : public InterfaceFixture, public ::testing::WithParamInterface<TextScreenSize> {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        if (HasFatalFailure()) return;
        // The demo's own texts, "key~text" a line.
        std::istringstream lines(kvtest::ReadWholeFile(m_dir->Path() / "Data/strings.txt"));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t tilde = line.find('~');
            if (tilde != std::string::npos) m_lookup.texts[line.substr(0, tilde)] = line.substr(tilde + 1);
        }
        StartAt(GetParam().width, GetParam().height);
    }

    std::string Name(const char* what) const
    {
        return std::string(what) + "_" + std::to_string(GetParam().width) + "x" +
               std::to_string(GetParam().height) + ".png";
    }

    // The widest run of uncovered pixel columns inside each word of a text
    // line (between its first and last covered column), as "word: n" for
    // every word whose run is wider than the most allowed.
    std::vector<std::string> GapsInWords(const std::vector<std::uint32_t>& image, const InterfaceText& text,
                                         int most)
    {
        const SPFont* font = m_fonts->GetFont(text.fontName);
        if (!font) return {"no font " + text.fontName};
        const SPInterfaceScale s = GetInterfaceScale();
        const float lineHeight = s.aspect * font->cellHeight * s.f;
        const float penBack = font->pad + font->spacing * 0.5f;
        const std::uint32_t behind = Behind(image, text);
        std::vector<std::string> found;
        float pen = text.x;
        std::size_t i = 0;
        while (i < text.text.size()) {
            // One word: its characters' quads from the first to the last.
            const float start = pen;
            float end = pen;
            std::string word;
            for (; i < text.text.size() && text.text[i] != ' '; ++i) {
                const unsigned char c = static_cast<unsigned char>(text.text[i]);
                end = pen + s.f * font->advances[c];
                pen += (font->advances[c] - penBack) * s.f;
                word += text.text[i];
            }
            int first = -1, widest = 0, run = 0;
            for (int x = int(start); x <= int(end) && x < g_nScreenWidth; ++x) {
                bool covered = false;
                for (int y = int(text.y); y < int(text.y + lineHeight) && y < g_nScreenHeight; ++y)
                    covered = covered || (x >= 0 && y >= 0 && Inked(At(image, x, y), behind));
                if (covered) {
                    if (first < 0) first = x;
                    widest = std::max(widest, run);
                    run = 0;
                } else if (first >= 0) {
                    ++run;
                }
            }
            if (!word.empty() && first < 0)
                found.push_back(word + ": not drawn");
            else if (widest > most)
                found.push_back(word + ": " + std::to_string(widest));
            for (; i < text.text.size() && text.text[i] == ' '; ++i) {
                const unsigned char c = static_cast<unsigned char>(text.text[i]);
                pen += (font->advances[c] - penBack) * s.f;
            }
        }
        return found;
    }

    // What a text line is drawn over: the pixel just left of it.
    static std::uint32_t Behind(const std::vector<std::uint32_t>& image, const InterfaceText& text)
    {
        return At(image, std::max(0, int(text.x) - 3), int(text.y) + 4);
    }

    // Covered pixels in the top two rows of a text line with nothing of a
    // glyph below them: an edge of the font cell above in the atlas (a
    // glyph's top goes on downwards).
    int StrayAlongTop(const std::vector<std::uint32_t>& image, const InterfaceText& text)
    {
        const SPFont* font = m_fonts->GetFont(text.fontName);
        if (!font) return -1;
        const SPInterfaceScale s = GetInterfaceScale();
        float width = 0;
        for (const char c : text.text)
            width += (font->advances[static_cast<unsigned char>(c)] - font->pad - font->spacing * 0.5f) * s.f;
        const std::uint32_t behind = Behind(image, text);
        auto covered = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < g_nScreenWidth && y < g_nScreenHeight &&
                   Inked(At(image, x, y), behind);
        };
        int count = 0;
        for (int y = int(text.y); y < int(text.y) + 2; ++y)
            for (int x = int(text.x); x < int(text.x + width); ++x)
                count +=
                    covered(x, y) && !covered(x - 1, y + 1) && !covered(x, y + 1) && !covered(x + 1, y + 1);
        return count;
    }

    void CheckTexts(CPInterface* screen, const std::vector<std::string>& names,
                    const std::vector<std::uint32_t>& image)
    {
        // The font's letters stand at most two texels apart: two pixels at
        // full size, one at 0.625 of it. A column of a glyph left out
        // makes a wider gap.
        const int most = GetParam().width < 1024 ? 1 : 2;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const InterfaceText* text = screen->GetText(name);
            ASSERT_TRUE(text);
            ASSERT_FALSE(text->text.empty());
            EXPECT_EQ(GapsInWords(image, *text, most), std::vector<std::string>{}) << text->text;
            EXPECT_EQ(StrayAlongTop(image, *text), 0) << text->text;
        }
    }
};

TEST_P(MenuText, MainMenuWordsAreWhole)
{
    CPInterface* menu = Load("mainmenu");
    Frame({menu});
    const auto image = Screenshot(Name("menutext_mainmenu"));
    CheckTexts(menu, {"title", "start_label", "profile_label", "shop_label", "options_label", "exit_label"},
               image);
}

TEST_P(MenuText, OptionsWordsAreWholeAndIconsHaveNoEdgeAbove)
{
    CPInterface* options = Load("options");
    Frame({options});
    const auto image = Screenshot(Name("menutext_options"));
    CheckTexts(options,
               {"options_title", "sound_label", "music_label", "mouse_label", "difficulty_label",
                "resolution_label", "controls_label", "back_label"},
               image);
    // The minus and plus icons are buttons with no edge above their signs:
    // within their own light rim (its three texels of the 32 and the
    // filter's one), the top quarter of each icon's square holds nothing
    // light.
    for (const char* name : {"sound_minus", "sound_plus", "music_minus", "music_plus", "mouse_minus",
                             "mouse_plus", "difficulty_minus", "difficulty"}) {
        SCOPED_TRACE(name);
        const CPWindow* icon = options->GetElement(name);
        ASSERT_TRUE(icon);
        const float inset = icon->GetWidth() * 5 / 32;
        int light = 0;
        for (int y = int(icon->GetY() + inset); y < int(icon->GetY() + icon->GetHeight() / 4); ++y)
            for (int x = int(icon->GetX() + inset); x < int(icon->GetX() + icon->GetWidth() - inset); ++x)
                light += LightRim(At(image, x, y));
        EXPECT_EQ(light, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MenuText,
                         ::testing::Values(TextScreenSize{640, 480}, TextScreenSize{1024, 768}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
