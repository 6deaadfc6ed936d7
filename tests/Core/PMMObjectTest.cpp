/*
 * Checks IPMMObject's deferred deletion. Releasing to a count of zero puts the object on a pending
 * list instead of deleting it, and DeletePending later sweeps that list and runs the destructors.
 * LiveObjects and PendingObjects expose both lists, SmartPtr drives AddRef and Release, and Exists
 * answers only for an object's own address. Probe records each destructor call in g_deleted, so
 * the tests can see which objects a sweep removed and in what order.
 */
#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Names of destroyed Probes in destructor order, cleared in SetUp after the sweep.
std::vector<std::string> g_deleted;

class Probe : public IPMMObject {
public:
    explicit Probe(std::string name) : m_name(std::move(name)) {}
    ~Probe() override
    {
        g_deleted.push_back(m_name);
        m_onDelete = nullptr; // releasing here may pend other objects
    }
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return m_name.c_str(); }

    std::string m_name;
    SmartPtr<IPMMObject> m_onDelete; // released by the destructor
};

bool IsLive(IPMMObject* o)
{
    const auto& live = IPMMObject::LiveObjects();
    return std::find(live.begin(), live.end(), o) != live.end();
}

bool IsPendingListed(IPMMObject* o)
{
    const auto& pending = IPMMObject::PendingObjects();
    return std::find(pending.begin(), pending.end(), o) != pending.end();
}

class ObjectModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sweeping before clearing keeps objects left pending by earlier tests out of this test's
        // log.
        IPMMObject::DeletePending();
        g_deleted.clear();
    }
    void TearDown() override { IPMMObject::DeletePending(); }
};

TEST_F(ObjectModel, ReleaseToZeroDefersDeletionToTheSweep)
{
    auto* p = new Probe("a");
    {
        SmartPtr<Probe> holder(p);
        EXPECT_EQ(p->GetRefCount(), 1);
        EXPECT_TRUE(IsLive(p));
    }
    // Still usable until the end of the pass.
    EXPECT_TRUE(p->IsPending());
    EXPECT_TRUE(IsPendingListed(p));
    EXPECT_EQ(p->m_name, "a");
    EXPECT_TRUE(g_deleted.empty());
    // Only the object's own address names it.
    int plain = 0;
    EXPECT_TRUE(IPMMObject::Exists(p));
    EXPECT_FALSE(IPMMObject::Exists(&p->m_name));
    EXPECT_FALSE(IPMMObject::Exists(&plain));
    EXPECT_FALSE(IPMMObject::Exists(nullptr));

    IPMMObject::DeletePending();
    EXPECT_EQ(g_deleted, std::vector<std::string>{"a"});
    EXPECT_TRUE(IPMMObject::PendingObjects().empty());
    EXPECT_FALSE(IPMMObject::Exists(p)); // the address is only compared
}

TEST_F(ObjectModel, AddRefBeforeTheSweepTakesTheObjectBack)
{
    auto* p = new Probe("b");
    SmartPtr<Probe> holder(p);
    // Dropping to zero pends the object. Assigning it again before the sweep must take it off the
    // pending list, so the sweep leaves it alone.
    holder = nullptr;
    ASSERT_TRUE(p->IsPending());
    holder = p;
    EXPECT_FALSE(p->IsPending());
    EXPECT_TRUE(IsLive(p));
    EXPECT_FALSE(IsPendingListed(p));
    IPMMObject::DeletePending();
    EXPECT_TRUE(g_deleted.empty());
    holder = nullptr;
}

TEST_F(ObjectModel, SelfAssignmentWithCountOneStaysLiveAtTheEnd)
{
    auto* p = new Probe("c");
    auto* other = new Probe("other");
    SmartPtr<Probe> holder(p);
    SmartPtr<Probe> keep(other);
    // Reassigning the pointer already held at a count of one must not let the count pass through
    // zero into deletion. p was created before other, so finding it last in the live list shows
    // that the assignment moved it to the end.
    holder = p;
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_FALSE(p->IsPending());
    EXPECT_EQ(IPMMObject::LiveObjects().back(), p);
    holder = holder; // through the SmartPtr overload too
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_FALSE(p->IsPending());
}

TEST_F(ObjectModel, CountsBelowZeroAndTheWayBack)
{
    auto* p = new Probe("d");
    p->AddRef();
    p->Release(); // 0: pending
    // A second release below zero keeps the single pending entry.
    p->Release(); // -1: only the count changes
    EXPECT_EQ(p->GetRefCount(), -1);
    EXPECT_TRUE(p->IsPending());
    EXPECT_EQ(std::count(IPMMObject::PendingObjects().begin(), IPMMObject::PendingObjects().end(), p), 1);
    // Going from -1 to 0 by AddRef counts as taken back, so a count of zero alone does not mean
    // pending.
    p->AddRef(); // 0 and live again
    EXPECT_EQ(p->GetRefCount(), 0);
    EXPECT_FALSE(p->IsPending());
    p->Release(); // -1: pending again
    EXPECT_TRUE(p->IsPending());
    IPMMObject::DeletePending();
    EXPECT_EQ(g_deleted, std::vector<std::string>{"d"});
}

TEST_F(ObjectModel, ObjectsReleasedByDestructorsGoInTheSameSweep)
{
    auto* outer = new Probe("outer");
    auto* inner = new Probe("inner");
    // inner is held only by outer, so deleting outer pends inner in the middle of the sweep. The
    // sweep must still reach inner, after outer.
    outer->m_onDelete = inner;
    outer->AddRef();
    outer->Release();
    IPMMObject::DeletePending();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(ObjectModel, NeverReferencedObjectIsNeverDeleted)
{
    auto* p = new Probe("orphan");
    // An object whose count never moved from zero was never released, so the sweep does not touch
    // it. The AddRef and Release below hand it to TearDown's sweep.
    IPMMObject::DeletePending();
    EXPECT_TRUE(IsLive(p));
    EXPECT_TRUE(g_deleted.empty());
    // Clean up for the sanitizer run: hand it to the sweep.
    p->AddRef();
    p->Release();
}

class Resurrector : public IPMMObject {
public:
    explicit Resurrector(IPMMObject* victim) : m_victim(victim) {}
    ~Resurrector() override { m_victim->AddRef(); } // breaks the rule on purpose
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "Resurrector"; }
    IPMMObject* m_victim;
};

TEST_F(ObjectModel, AddRefFromADestructorDuringTheSweepIsMemorySafe)
{
    auto* victim = new Probe("victim");
    auto* r = new Resurrector(victim);
    // r is pended ahead of victim, so when the sweep deletes r, its destructor revives victim
    // before the sweep reaches it. The sweep must skip victim rather than delete it and still end
    // with an empty pending list. The last Release pends victim for TearDown.
    r->AddRef();
    r->Release();
    victim->AddRef();
    victim->Release(); // pending, behind r
    IPMMObject::DeletePending();
    EXPECT_TRUE(g_deleted.empty()); // the victim was taken back
    EXPECT_TRUE(IsLive(victim));
    EXPECT_TRUE(IPMMObject::PendingObjects().empty());
    victim->Release();
}

} // namespace
