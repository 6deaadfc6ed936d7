/*
 * Tests the vertex effects that CreateVertexEffect builds from a name and its string arguments,
 * along with the frame grid helpers BuildFrameGrid and WrapFrameIndex. Update advances an effect's
 * own clock. Apply writes count vertices from a source array to a destination array, which may be
 * the same, reading the global frame delta g_fDeltaTime; ScopedDelta sets that global for a block.
 * The cases trace anim's choice of cell, flick's alpha swing, movingtex's scrolling offsets,
 * fade's alpha over time and environment's second coordinates, including negative, huge, infinite
 * and NaN times or rates.
 */
#include "Core/PGlobalTimer.h"
#include "Platform/System/System.h"
#include "Render/PVertexEffect.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kvtest::MakeVertex;

// Sets the frame delta the effects read in Apply, and restores it.
class ScopedDelta {
public:
    // Restoring in the destructor also runs when an ASSERT leaves the test early.
    explicit ScopedDelta(float dt) : m_saved(g_fDeltaTime) { g_fDeltaTime = dt; }
    ~ScopedDelta() { g_fDeltaTime = m_saved; }

private:
    float m_saved;
};

TEST(VertexEffectCreate, AcceptsAndRejectsByNameCountAndCharacters)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool accepted;
    };
    const Case cases[] = {
        {"anim", {"4", "2", "8"}, true},
        {"ANIM", {"4", "2", "8"}, true},
        {"Flick", {"2", "0", "255"}, true},
        {"movingtex", {"0.5", "-0.25"}, true},
        {"fade", {"100"}, true},
        {"environment", {"10"}, true},
        {"fade", {""}, true},        // empty reads as 0
        {"anim", {"4", "2"}, false}, // too few
        {"fade", {"1", "2"}, false}, // too many
        {"fade", {"1e3"}, false},    // letters fail the character check
        {"fade", {"0x10"}, false},
        {"fade", {" 1"}, false},
        {"glow", {"1"}, false},
        {"anim ", {"4", "2", "8"}, false},
        // An atlas needs at least one cell each way and a bounded size.
        {"anim", {"0", "2", "8"}, false},
        {"anim", {"4", "0", "8"}, false},
        {"anim", {"-4", "2", "8"}, false},
        {"anim", {"-4", "-2", "8"}, false},
        {"anim", {"", "2", "8"}, false},
        {"anim", {"65536", "2", "8"}, false},
        {"anim", {"99999999999999999999", "1", "8"}, false},
        {"anim", {"256", "256", "8"}, true},
        // Environment coordinates divide by the scale.
        {"environment", {"0"}, false},
        {"environment", {""}, false},
        {"environment", {"-0.0"}, false},
    };
    // Names match without regard to case but not with a trailing space, and the argument count
    // must be exact. Arguments may hold only digits, a sign and a point, so exponents, hex and
    // spaces fail. For anim, 256 x 256 = 65536 cells pass, while 65536 x 2, a 20-digit count and
    // any negative count do not.
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += "[" + a + "]";
        EXPECT_EQ(CreateVertexEffect(c.name, c.args) != nullptr, c.accepted) << c.name << " " << joined;
    }
}

TEST(VertexEffectAnim, ShowsTheCellOfTheCurrentFrameAndWraps)
{
    auto effect = CreateVertexEffect("anim", {"4", "2", "8"});
    ASSERT_TRUE(effect);
    auto* anim = static_cast<CPVertexEffectAnim*>(effect.get());
    // 0.7 s at 8 frames a second is frame 5: column 1 of the second row.
    anim->Update(0.7f);
    EXPECT_EQ(anim->GetCurrentFrame(), 5);
    SPVertex vertex = MakeVertex(0, 0, 0, 0xFFFFFFFFu, 1.0f, 1.0f);
    {
        ScopedDelta dt(0.0f);
        anim->Apply(&vertex, &vertex, 1);
    }
    // Frame 5 is column 1, row 1 of a 4 x 2 grid, so its cell starts at (0.25, 0.5) and measures
    // 0.25 x 0.5. The vertex's (1, 1) maps to the cell's far corner, 0.5 and 1.0.
    EXPECT_FLOAT_EQ(vertex.u0, 0.25f + 0.25f);
    EXPECT_FLOAT_EQ(vertex.v0, 0.5f + 0.5f);
    // One second later the same frame again.
    anim->Update(1.0f);
    // 1.7 s at 8 frames a second is frame 13, which wraps to 5 in 8 cells.
    EXPECT_EQ(anim->GetCurrentFrame(), 5);
    anim->Update(0.2f); // 1.9 s: frame 15 -> 7
    EXPECT_EQ(anim->GetCurrentFrame(), 7);
}

TEST(VertexEffectAnim, FrameStaysInsideTheTableForAnyTimeOrRate)
{
    struct Case {
        const char* fps;
        float dt;
        int frame;
    };
    const Case cases[] = {
        {"8", 0.0f, 0},
        {"8", -0.1f, 7}, // time running backwards: frame -1 is the last
        {"-8", 0.3f, 5}, // negative rate: -2.4 -> -3 -> 5
        {"8", 1e30f, 0}, // far beyond an int
        {"-8", 1e30f, 0},
        {"8", std::numeric_limits<float>::infinity(), 0},
        {"8", std::numeric_limits<float>::quiet_NaN(), 0},
    };
    // Frames are floored before they wrap into the 8 cells. In the second case, -0.1 s at 8 a
    // second is -0.8, floored to -1, which wraps to 7. Huge, infinite and NaN products give 0.
    for (const Case& c : cases) {
        auto effect = CreateVertexEffect("anim", {"4", "2", c.fps});
        ASSERT_TRUE(effect);
        auto* anim = static_cast<CPVertexEffectAnim*>(effect.get());
        anim->Update(c.dt);
        EXPECT_EQ(anim->GetCurrentFrame(), c.frame) << c.fps << " " << c.dt;
        SPVertex vertex = MakeVertex(0, 0, 0, 0, 1.0f, 1.0f);
        // Apply reads the same delta the case used for Update.
        ScopedDelta dt(c.dt);
        anim->Apply(&vertex, &vertex, 1); // must not read outside the tables
        EXPECT_GE(vertex.u0, 0.0f);
        EXPECT_LE(vertex.u0, 1.0f);
    }
}

TEST(VertexEffectAnim, CloneOwnsItsStateAndTables)
{
    auto original = CreateVertexEffect("anim", {"4", "2", "8"});
    original->Update(0.7f);
    // The copy is used only after the original is destroyed, so its frame and cell table must be
    // its own.
    auto copy = original->Clone();
    original.reset();
    auto* anim = static_cast<CPVertexEffectAnim*>(copy.get());
    EXPECT_EQ(anim->GetCurrentFrame(), 5);
    SPVertex vertex = MakeVertex(0, 0, 0, 0, 0.0f, 0.0f);
    ScopedDelta dt(0.0f);
    anim->Apply(&vertex, &vertex, 1);
    // A vertex at (0, 0) lands on the cell's corner, and column 1 starts at u = 0.25.
    EXPECT_FLOAT_EQ(vertex.u0, 0.25f);
}

TEST(VertexEffectFlick, AlphaSwingsBetweenTheLimitsAndScalesTheVertexAlpha)
{
    auto effect = CreateVertexEffect("flick", {"2", "0", "255"});
    ASSERT_TRUE(effect);
    auto* flick = static_cast<CPVertexEffectFlick*>(effect.get());
    // Speed 2 between 0 and 255 gives an amplitude of (255 - 0) / 2 = 127.5 and a middle of 127 as
    // an integer.
    EXPECT_FLOAT_EQ(flick->GetAmplitude(), 127.5f);
    EXPECT_EQ(flick->GetMiddle(), 127);
    int lowest = 1000, highest = -1000;
    // Runs 20 seconds in steps of 0.01 s. The range checks allow for the integer middle, since 127
    // + 127.5 is at most 254.5.
    for (int i = 0; i < 2000; ++i) {
        flick->Update(0.01f);
        lowest = std::min(lowest, flick->GetCurrentAlpha());
        highest = std::max(highest, flick->GetCurrentAlpha());
    }
    EXPECT_GE(lowest, 0);
    EXPECT_LE(lowest, 2);
    EXPECT_LE(highest, 254);
    EXPECT_GE(highest, 252);

    // The vertex keeps a share of its own alpha and turns white.
    SPVertex source[2] = {MakeVertex(0, 0, 0, 0xFF123456u), MakeVertex(0, 0, 0, 0x80123456u)};
    SPVertex destination[2]{};
    ScopedDelta dt(0.0f);
    flick->Apply(destination, source, 2);
    const int current = flick->GetCurrentAlpha();
    // Apply scales each source alpha by the current alpha (255 for the first vertex, 128 for the
    // second) and sets red, green and blue to full; the source array is left unchanged.
    EXPECT_EQ(destination[0].diffuse, (DWORD(int(255.0f * float(current) * 0.003921569f)) << 24) | 0xFFFFFFu);
    EXPECT_EQ(destination[1].diffuse, (DWORD(int(128.0f * float(current) * 0.003921569f)) << 24) | 0xFFFFFFu);
    EXPECT_EQ(source[0].diffuse, 0xFF123456u);
}

TEST(VertexEffectFlick, NonFiniteSpeedGivesADefinedAlpha)
{
    // A speed of 1 followed by 40 zeros passes the character check but is beyond a float's range.
    // Only the colour bits are checked, and they are white.
    auto effect = CreateVertexEffect("flick", {"1" + std::string(40, '0'), "0", "255"});
    ASSERT_TRUE(effect);
    SPVertex vertex = MakeVertex(0, 0, 0, 0xFFFFFFFFu);
    ScopedDelta dt(0.016f);
    effect->Apply(&vertex, &vertex, 1);
    EXPECT_EQ(vertex.diffuse & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(VertexEffectMovingTex, OffsetsStayBetweenZeroAndOne)
{
    struct Case {
        std::string u, v;
        float dt;
    };
    const Case cases[] = {
        {"0.5", "0", 0.1f},
        {"-0.5", "0.3", 0.1f},
        {"0.5", "0", 0.0f},
        {"0.5", "0", -0.1f},
        {"1000000000", "-1000000000", 0.016f},
        {"1" + std::string(40, '0'), "-1" + std::string(40, '0'), 0.016f}, // infinite
    };
    // Every case must keep both offsets within 0 to 1 after each of 200 updates, including
    // backwards and zero time and infinite speeds.
    for (const Case& c : cases) {
        auto effect = CreateVertexEffect("movingtex", {c.u, c.v});
        ASSERT_TRUE(effect);
        auto* moving = static_cast<CPVertexEffectMovingTex*>(effect.get());
        for (int i = 0; i < 200; ++i) {
            moving->Update(c.dt);
            ASSERT_GE(moving->GetUOffset(), 0.0f) << c.u;
            ASSERT_LE(moving->GetUOffset(), 1.0f) << c.u;
            ASSERT_GE(moving->GetVOffset(), 0.0f) << c.v;
            ASSERT_LE(moving->GetVOffset(), 1.0f) << c.v;
        }
    }
}

TEST(VertexEffectMovingTex, WholeNumbersSettleOnOneAndScrollFromThere)
{
    // A speed of 1 starts at a whole number (the random start times 1).
    auto effect = CreateVertexEffect("movingtex", {"1", "0"});
    auto* moving = static_cast<CPVertexEffectMovingTex*>(effect.get());
    moving->Update(0.0f);
    const float start = moving->GetUOffset();
    EXPECT_TRUE(start == 0.0f || start == 1.0f) << start;
    // Starting from either 0 or 1, 0.25 s at speed 1 lands on 0.25.
    moving->Update(0.25f);
    EXPECT_FLOAT_EQ(moving->GetUOffset(), 0.25f);

    SPVertex vertex = MakeVertex(0, 0, 0, 0, 0.5f, 0.5f);
    ScopedDelta dt(0.5f);
    // Apply first advances by the 0.5 s delta, to 0.75, and then adds that offset to the vertex's
    // u of 0.5.
    moving->Apply(&vertex, &vertex, 1);
    EXPECT_FLOAT_EQ(vertex.u0, 0.5f + 0.75f);
    EXPECT_FLOAT_EQ(vertex.v0, 0.5f + moving->GetVOffset());
}

TEST(VertexEffectFade, FadesToTransparentWhiteAndResets)
{
    auto effect = CreateVertexEffect("fade", {"100"});
    SPVertex source = MakeVertex(0, 0, 0, 0x80102030u);
    SPVertex vertex{};
    {
        ScopedDelta dt(0.05f);
        // Alpha starts at 255 and falls 100 a second, so 51 steps of 0.05 s (2.55 s, or 255) leave
        // 0. The output is white with the effect's alpha; the source's 0x80 alpha and its colour
        // are not used.
        for (int i = 0; i < 51; ++i) // 2.55 s
            effect->Apply(&vertex, &source, 1);
    }
    EXPECT_EQ(vertex.diffuse, 0x00FFFFFFu);
    {
        ScopedDelta dt(1.0f);
        effect->Apply(&vertex, &source, 1);
        // Further time keeps the alpha at 0.
        EXPECT_EQ(vertex.diffuse, 0x00FFFFFFu);
    }
    effect->Reset();
    ScopedDelta dt(0.0f);
    // Reset returns the alpha to 255.
    effect->Apply(&vertex, &source, 1);
    EXPECT_EQ(vertex.diffuse, 0xFFFFFFFFu);
    // A negative time step brings alpha back up; zero leaves it.
    {
        ScopedDelta back(-0.5f);
        effect->Apply(&vertex, &source, 1);
    }
    // -0.5 s at 100 a second adds 50 to 255, making 305, and only its low byte, 49, reaches the
    // vertex.
    EXPECT_EQ(vertex.diffuse, DWORD((305 & 0xFF) << 24) | 0xFFFFFFu);
}

TEST(VertexEffectFade, NegativeRateWrapsTheLowByte)
{
    auto effect = CreateVertexEffect("fade", {"-100"});
    SPVertex vertex = MakeVertex(0, 0, 0);
    ScopedDelta dt(1.0f);
    effect->Apply(&vertex, &vertex, 1);
    // A rate of -100 for 1 s raises 255 to 355, whose low byte, 99, is written.
    EXPECT_EQ(vertex.diffuse >> 24, DWORD(355 & 0xFF));
}

TEST(VertexEffectEnvironment, SecondCoordinatesFromPositionAndNormal)
{
    auto effect = CreateVertexEffect("environment", {"10"});
    SPVertex vertex = MakeVertex(5, -5, 3, 0xFF000000u, 0.25f, 0.75f);
    vertex.nz = 1.0f;
    SPVertex out{};
    // With position (5, -5, 3), normal (0, 0, 1) and scale 10, the results equal x / 10 and y /
    // 10; the other fields are copied from the source.
    effect->Apply(&out, &vertex, 1);
    EXPECT_FLOAT_EQ(out.u1, 0.5f);
    EXPECT_FLOAT_EQ(out.v1, -0.5f);
    EXPECT_FLOAT_EQ(out.u0, 0.25f); // the rest is copied
    EXPECT_EQ(out.diffuse, 0xFF000000u);

    vertex.nx = 1.0f;
    vertex.ny = -1.0f;
    // Destination and source may be the same vertex. With the normal changed, the coordinates move
    // to 1 and -1.
    effect->Apply(&vertex, &vertex, 1); // in place
    EXPECT_FLOAT_EQ(vertex.u1, 1.0f);
    EXPECT_FLOAT_EQ(vertex.v1, -1.0f);
}

} // namespace

TEST(FrameGrid, CellsRunRowByRowAndIndicesWrapIntoTheGrid)
{
    // Two columns of width 0.5 and four rows of height 0.25 are listed row by row, so cell 2 opens
    // the second row. A zero column count and 257 x 256 give no cells, while 65536 x 1 gives all
    // 65536.
    const std::vector<SPFrameRect> cells = BuildFrameGrid(2, 4);
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[1].left, 0.5f);
    EXPECT_EQ(cells[1].top, 0.0f);
    EXPECT_EQ(cells[2].left, 0.0f);
    EXPECT_EQ(cells[2].top, 0.25f);
    EXPECT_EQ(cells[7].right, 1.0f);
    EXPECT_EQ(cells[7].bottom, 1.0f);
    EXPECT_TRUE(BuildFrameGrid(0, 4).empty());
    EXPECT_TRUE(BuildFrameGrid(257, 256).empty());
    EXPECT_EQ(BuildFrameGrid(65536, 1).size(), 65536u);

    struct Case {
        double frame;
        int count;
        int index;
    } cases[] = {{5.9, 4, 1},      {-1.0, 4, 3}, {-0.5, 4, 3}, {1e300, 4, 0},
                 {INFINITY, 4, 0}, {NAN, 4, 0},  {3.0, 0, 0},  {3.0, -2, 0}};
    // WrapFrameIndex floors the frame and wraps it into count: 5.9 gives 5, which is 1 in 4, and
    // -0.5 floors to -1, which is 3. Non-finite or huge frames, and a count of 0 or below, give 0.
    for (const Case& c : cases)
        EXPECT_EQ(WrapFrameIndex(c.frame, c.count), c.index) << c.frame << " of " << c.count;
}
