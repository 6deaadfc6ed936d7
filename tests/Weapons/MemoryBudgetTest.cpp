// The weapons system's memory budget: prototypes take at most their share
// of it, clones fit the rest, and the bytes the system counts are those of
// what it holds, whatever it has spawned, returned, released or read again.
#include "Platform/System/Trace.h"
#include "Weapons/Limits.h"
#include "WeaponsTestSupport.h"

#include <initializer_list>

namespace {

using namespace weaponstest;

// An explosion of 256 sprites: close to 1 MB a prototype or a clone.
const std::string HEAVY_PARAMETERS = " s_explosion e.tga;-;-;0;1;1;16;16;1;2;256;0;0;1,1,1;s;1;f;1;c;none\n";

class MemoryBudget : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        m_savedTrace = plat::g_traceCategories;
        plat::g_traceCategories = plat::kTraceData;
    }
    void TearDown() override
    {
        plat::g_traceCategories = m_savedTrace;
        WeaponsWorld::TearDown();
    }

    // A weapons system with the budget set before it reads the rows; the
    // data folder stays the working folder until the test ends, for starts
    // after the first.
    void StartWithBudget(const std::string& rows, std::uint64_t budget)
    {
        folder = std::make_unique<kvtest::TempDir>();
        folder->Write("Data/weapons.dat", rows);
        in = std::make_unique<kvtest::ScopedChdir>(folder->Path());
        weapons = std::make_unique<CPWeaponsSystem>();
        weapons->SetMemoryBudget(budget);
        ASSERT_TRUE(weapons->Start());
    }

    // The weights of the prototypes and clones the system holds, in its
    // pools and active, each of which counts something.
    std::uint64_t HeldWeights(std::initializer_list<const char*> rows) const
    {
        std::uint64_t sum = 0;
        const auto add = [&](const SmartPtr<CPShot>& shot) {
            const std::uint64_t weight = weapons->GetHeldWeight(*shot);
            EXPECT_GE(weight, MIN_SHOT_COST) << shot->GetPrototypeName();
            sum += weight;
        };
        for (const char* row : rows)
            if (const auto* pool = weapons->GetPool(row))
                for (const auto& shot : *pool)
                    add(shot);
        for (const auto& shot : weapons->GetActive())
            add(shot);
        return sum;
    }

    void SpawnTimes(const char* row, int times)
    {
        for (int i = 0; i < times; ++i)
            weapons->Spawn(row, ORIGIN, EAST, -1, nullptr, nullptr);
    }

    void StepUntilIdle()
    {
        for (int i = 0; i < 200 && !weapons->GetActive().empty(); ++i)
            Step(0.05f);
        ASSERT_TRUE(weapons->GetActive().empty());
    }

    std::unique_ptr<kvtest::ScopedChdir> in;

private:
    unsigned m_savedTrace = 0;
};

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A file whose heavy rows alone pass the prototypes' share of a 1 MB
// budget: each of them is refused and said once, the light rows around them
// are kept, and those fire several objects at once, frame after frame.
TEST_F(MemoryBudget, RowsPastThePrototypesShareAreRefusedAndTheKeptOnesFire)
{
    constexpr std::uint64_t BUDGET = 1u << 20;
    ::testing::internal::CaptureStderr();
    StartWithBudget("budget_light super x;none\n"
                    "budget_heavy1" +
                        HEAVY_PARAMETERS + "budget_heavy2" + HEAVY_PARAMETERS + "budget_heavy3" +
                        HEAVY_PARAMETERS + "budget_late super y;none\n",
                    BUDGET);
    // Asked for again: refused rows stay silent after their one line.
    for (const char* row : {"budget_heavy1", "budget_heavy2", "budget_heavy3"})
        weapons->Spawn(row, ORIGIN, EAST, -1, nullptr, nullptr);
    const std::string told = ::testing::internal::GetCapturedStderr();
    for (const char* row : {"budget_heavy1", "budget_heavy2", "budget_heavy3"}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(weapons->GetPool(row)->size(), 0u);
        EXPECT_EQ(Occurrences(told, std::string("kirvalest data: Data\\weapons.dat, row ") + row + ": line "),
                  1u)
            << told;
    }
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_EQ(weapons->GetHeldBytes(), HeldWeights({"budget_light", "budget_late"}));
    EXPECT_LE(weapons->GetHeldBytes(), BUDGET / PROTOTYPE_BUDGET_DIVISOR);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        SpawnTimes("budget_light", 6);
        SpawnTimes("budget_late", 6);
        ASSERT_EQ(weapons->GetActive().size(), 12u);
        EXPECT_EQ(weapons->GetHeldBytes(), HeldWeights({"budget_light", "budget_late"}));
        EXPECT_LE(weapons->GetHeldBytes(), BUDGET);
        StepUntilIdle();
        EXPECT_EQ(weapons->GetPool("budget_light")->size(), 7u);
        EXPECT_EQ(weapons->GetHeldBytes(), HeldWeights({"budget_light", "budget_late"}));
    }
}

// A first clone is weighed as it is made and let go when it does not fit;
// the row's later spawns are refused before a clone is made, until there is
// room. Lighter rows still fire meanwhile.
TEST_F(MemoryBudget, AFirstCloneThatWouldPassTheBudgetIsRefused)
{
    StartWithBudget("budget_big" + HEAVY_PARAMETERS + "budget_small super x;none\n", SHOT_MEMORY_BUDGET);
    const std::uint64_t prototypes = weapons->GetHeldBytes();
    weapons->SetMemoryBudget(prototypes + (256u << 10));
    ::testing::internal::CaptureStderr();
    SpawnTimes("budget_big", 2);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_EQ(weapons->GetHeldBytes(), prototypes);
    EXPECT_EQ(Occurrences(told, "kirvalest data: Data\\weapons.dat, row budget_big: not spawned: "), 1u)
        << told;

    SpawnTimes("budget_small", 3);
    EXPECT_EQ(weapons->GetActive().size(), 3u);
    EXPECT_EQ(weapons->GetHeldBytes(), HeldWeights({"budget_big", "budget_small"}));

    weapons->SetMemoryBudget(SHOT_MEMORY_BUDGET);
    SpawnTimes("budget_big", 1);
    ASSERT_EQ(weapons->GetActive().size(), 4u);
    EXPECT_EQ(weapons->GetActive().back()->GetPrototypeName(), "budget_big");
    EXPECT_EQ(weapons->GetHeldBytes(), HeldWeights({"budget_big", "budget_small"}));
}

// The count follows every way an object comes and goes: clones made,
// launched, returned, released to make room and cleared, the file read
// again. A name given twice pools its second prototype, which is launched,
// returned and released like a clone with a weight of its own.
TEST_F(MemoryBudget, TheCountIsWhatIsHeldAtEveryStep)
{
    const std::initializer_list<const char*> rows = {"budget_dup", "budget_flash"};
    StartWithBudget("budget_dup super a;none\n"
                    "budget_dup trasser player;500;1;0.05;t.tga;e.fx;103;none;0;none\n"
                    "budget_flash super x;none\n",
                    SHOT_MEMORY_BUDGET);
    const auto expectExact = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(weapons->GetHeldBytes(), HeldWeights(rows));
    };
    expectExact("read");
    SpawnTimes("budget_dup", 2);
    SpawnTimes("budget_flash", 3);
    expectExact("spawned");
    StepUntilIdle();
    ASSERT_EQ(weapons->GetPool("budget_dup")->size(), 3u);
    ASSERT_EQ(weapons->GetPool("budget_flash")->size(), 4u);
    expectExact("returned");

    // A byte short of room for a fourth flash: it releases the idle
    // objects, the second "budget_dup" prototype among them, and is made in
    // their room.
    const std::uint64_t flashCost = weapons->GetHeldWeight(*weapons->GetPool("budget_flash")->back());
    const std::uint64_t budget = weapons->GetHeldBytes() + flashCost - 1;
    weapons->SetMemoryBudget(budget);
    SpawnTimes("budget_flash", 4);
    ASSERT_EQ(weapons->GetActive().size(), 4u);
    EXPECT_EQ(weapons->GetPool("budget_dup")->size(), 1u);
    EXPECT_EQ(weapons->GetPool("budget_flash")->size(), 1u);
    expectExact("released to make room");
    EXPECT_LE(weapons->GetHeldBytes(), budget);

    weapons->ClearActive();
    expectExact("cleared");

    // A start while running reads nothing; a start after a stop reads the
    // file afresh in place of the rows it had.
    weapons->SetMemoryBudget(SHOT_MEMORY_BUDGET);
    SpawnTimes("budget_flash", 2);
    EXPECT_FALSE(weapons->Start());
    EXPECT_EQ(weapons->GetPool("budget_dup")->size(), 1u);
    expectExact("started twice");
    weapons->Stop();
    ASSERT_TRUE(weapons->Start());
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_EQ(weapons->GetPool("budget_dup")->size(), 2u);
    EXPECT_EQ(weapons->GetPool("budget_flash")->size(), 1u);
    expectExact("read again");
}

} // namespace
