/*
 * Tests the spatial tree that a level splits its objects into. The tests cover where Build cuts a
 * list of boxes, how materials choose the split axis, how far a tree can nest, which level of
 * detail is drawn at a distance, and ray and sphere queries. BuildTree sets the objects and then
 * builds. Names, LeafCount and Depth read the result back. Each test holds a PendingSweep for its
 * whole body.
 */
#include "LevelTestSupport.h"

#include "Core/PDatorManager.h"
#include "Level/PLevelBranch.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "World/LevelRayQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace leveltest;

namespace {

using ObjectList = CPLevelBranch::ObjectList;

// Objects must be set before Build, which splits the list it was given.
SmartPtr<CPLevelBranch> BuildTree(const ObjectList& objects)
{
    SmartPtr<CPLevelBranch> root = new CPLevelBranch();
    root->SetObjects(objects);
    root->Build();
    return root;
}

std::vector<std::string> Names(const ObjectList& objects)
{
    std::vector<std::string> names;
    for (const auto& o : objects)
        names.push_back(o->GetName());
    return names;
}

// Only leaves count as one; a branch adds up the leaves of its two children.
int LeafCount(const CPLevelBranch& node)
{
    return node.IsLeaf() ? 1 : LeafCount(*node.GetHigh()) + LeafCount(*node.GetLow());
}

// A leaf has depth 1, and each branch adds one above its deeper child.
int Depth(const CPLevelBranch& node)
{
    return node.IsLeaf() ? 1 : 1 + std::max(Depth(*node.GetHigh()), Depth(*node.GetLow()));
}

} // namespace

TEST(LevelBranch, SplitsAtTheMiddleOfTheCentres)
{
    PendingSweep sweep;
    SmartPtr<CPLevelBranch> one = BuildTree({BoxObject("a", {5, 5, 5})});
    EXPECT_TRUE(one->IsLeaf());
    EXPECT_STREQ(one->GetClassName(), "CPLevelBranch");

    // Two boxes on the same centre cannot be put on different sides, so Build leaves both in one
    // leaf.
    SmartPtr<CPLevelBranch> same = BuildTree({BoxObject("a", {5, 5, 5}), BoxObject("b", {5, 5, 5}, 3)});
    EXPECT_TRUE(same->IsLeaf()); // equal centres are never separated
    EXPECT_EQ(same->GetObjects().size(), 2u);

    // The centres run from 0 to 10, so the cut falls at 5 and only x10 goes high. The low side
    // then spans 0 to 1 and cuts at 0.5, sending x1 high.
    SmartPtr<CPLevelBranch> root =
        BuildTree({BoxObject("x0", {0, 0, 0}), BoxObject("x1", {1, 0, 0}), BoxObject("x10", {10, 0, 0})});
    ASSERT_FALSE(root->IsLeaf());
    EXPECT_EQ(Names(root->GetHigh()->GetObjects()), (std::vector<std::string>{"x10"}));
    const CPLevelBranch* low = root->GetLow();
    // A branch still lists all the objects below it, not just those of one side.
    EXPECT_EQ(Names(low->GetObjects()), (std::vector<std::string>{"x0", "x1"}));
    ASSERT_FALSE(low->IsLeaf());
    EXPECT_EQ(Names(low->GetHigh()->GetObjects()), (std::vector<std::string>{"x1"}));
    // The root box is the union of the object boxes: centres 0 to 10 give -1 to 11, so each
    // default box reaches 1 on every side.
    EXPECT_EQ(root->GetBox().minimum, D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(root->GetBox().maximum, D3DXVECTOR3(11, 1, 1));
}

TEST(LevelBranch, ExponentiallySpacedCentresStayWithinFloatDepth)
{
    PendingSweep sweep;
    ObjectList objects;
    // Each split cuts off only the farthest object: the deepest tree a float
    // range allows.
    for (int i = 0; i < 127; ++i)
        objects.push_back(BoxObject("o", {std::ldexp(1.0f, i), 0, 0}, 0.5f));
    SmartPtr<CPLevelBranch> root = BuildTree(objects);
    EXPECT_EQ(LeafCount(*root), 127);
    EXPECT_EQ(Depth(*root), 127);
    // Clear drops both the children and the objects, leaving an empty leaf.
    root->Clear();
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_TRUE(root->GetObjects().empty());
}

TEST(LevelBranch, SplitKeepsMaterialsTogether)
{
    PendingSweep sweep;
    // Each row of the 2 by 2 grid gets its own material.
    SmartPtr<CPMaterial> rowMaterial[2] = {new CPMaterial(20, nullptr, nullptr),
                                           new CPMaterial(20, nullptr, nullptr)};
    ObjectList objects;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // The columns sit at x 0 and 10 and the rows at y 0 and 10, so the centres spread
            // equally on both axes.
            SmartPtr<CPGameObject> o = BoxObject("o", {column * 10.0f, row * 10.0f, 0});
            SmartPtr<CPRenderObject> mesh = new CPRenderObject(o.Get());
            mesh->SetMaterial(rowMaterial[row]);
            o->SetRenderObject(mesh);
            objects.push_back(o);
        }
    SmartPtr<CPLevelBranch> root = BuildTree(objects);
    EXPECT_EQ(root->GetMaterialCount(), 2u);
    ASSERT_FALSE(root->IsLeaf());
    // x comes first, but y leaves one material on each side.
    EXPECT_EQ(root->GetHigh()->GetMaterialCount(), 1u);
    // The high side's box starts at 9, which is the y-centre 10 of the second row less the box's
    // reach of 1.
    EXPECT_EQ(root->GetHigh()->GetBox().minimum.y, 9.0f);

    // Objects that scripts own are drawn on their own: no level of detail.
    objects[0]->SetTreeDrawn(false);
    SmartPtr<CPLevelBranch> mixed = BuildTree(objects);
    // The one object not drawn by the tree is kept apart from the three that get level of detail.
    EXPECT_EQ(mixed->GetPlainObjects().size(), 1u);
    EXPECT_EQ(mixed->GetLodObjects().size(), 3u);
}

TEST(LevelBranch, LevelOfDetailByDistance)
{
    PendingSweep sweep;
    // The global draw distance is saved and set to 200, then put back at the end, because
    // ChooseDetail reads it.
    const std::int32_t saved = g_nDistance;
    g_nDistance = 200;
    SmartPtr<CPGameObject> object = BoxObject("tree", {0, 0, 0});
    SmartPtr<CPGameObject> b = BoxObject("b", {0, 0, 0}), c = BoxObject("c", {0, 0, 0});
    object->AddLevelOfDetail(object.Get(), 0);
    object->AddLevelOfDetail(b.Get(), 50);
    object->AddLevelOfDetail(c.Get(), 100);
    // Each detail covers distances up to the start of the next, with the upper bound included: 50
    // still draws the object itself and 50.5 draws b. Past 100, c is drawn until the global
    // distance of 200, and 200.5 draws nothing.
    const struct {
        float eyeX;
        CPGameObject* drawn;
    } cases[] = {
        {10, object.Get()}, {50, object.Get()}, {50.5f, b.Get()},  {100, b.Get()},
        {150, c.Get()},     {200, c.Get()},     {200.5f, nullptr},
    };
    for (const auto& k : cases) {
        const D3DXVECTOR3 eye(k.eyeX, 0, 0);
        EXPECT_EQ(CPLevelBranch::ChooseDetail(object.Get(), &eye), k.drawn) << k.eyeX;
    }
    // With no eye position, the object itself is chosen.
    EXPECT_EQ(CPLevelBranch::ChooseDetail(object.Get(), nullptr), object.Get());
    // A level without the model ("null") draws nothing in its range.
    SmartPtr<CPGameObject> gap = BoxObject("gap", {0, 0, 0});
    gap->AddLevelOfDetail(gap.Get(), 0);
    gap->AddLevelOfDetail(nullptr, 50);
    // A distance of 80 falls inside the range that starts at 50, whose level has no model.
    const D3DXVECTOR3 far(80, 0, 0);
    EXPECT_EQ(CPLevelBranch::ChooseDetail(gap.Get(), &far), nullptr);
    g_nDistance = saved;
}

TEST(LevelBranch, RayAndSphereQueries)
{
    PendingSweep sweep;
    ObjectList objects;
    // Object i sits at x = 10i and y = 10(i % 4). The row y = 0 therefore holds o0, o4, o8 and o12
    // at x 0, 40, 80 and 120.
    for (int i = 0; i < 16; ++i)
        objects.push_back(BoxObject("o" + std::to_string(i), {i * 10.0f, (i % 4) * 10.0f, 0}));
    SmartPtr<CPLevelBranch> root = BuildTree(objects);

    // Along y = 0 from the left: o0, o4, o8, o12 lie on the way; the first
    // hit shortens the segment, so nothing farther is taken.
    LevelRayQuery query;
    query.start = D3DXVECTOR3(-5, 0, 0);
    query.direction = D3DXVECTOR3(1, 0, 0);
    query.distance = 200;
    EXPECT_TRUE(root->IntersectRay(query));
    EXPECT_EQ(query.hitObject.Get(), objects[0].Get());
    // The ray starts at x -5 and o0's box begins at -1, so the distance is cut to 4.
    EXPECT_FLOAT_EQ(query.distance, 4.0f);

    // With o0 ignored, the next box along the same line is o4 at x 40.
    query.ignore = objects[0];
    query.distance = 200;
    EXPECT_TRUE(root->IntersectRay(query));
    EXPECT_EQ(query.hitObject.Get(), objects[4].Get());

    // y = 5 lies midway between the rows at 0 and 10, and the boxes reach only 1 from their
    // centres.
    query.start = D3DXVECTOR3(-5, 5, 0);
    query.distance = 200;
    EXPECT_FALSE(root->IntersectRay(query)); // between the rows

    ObjectList found;
    // A sphere of radius 1.5 on o4's centre reaches no neighbour, since the nearest centres are 10
    // away.
    root->CollectInSphere(D3DXVECTOR3(40, 0, 0), 1.5f, found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"o4"}));
    found.clear();
    // The centres of o4 and o5 are about 7.07 from (45, 5), beyond the radius of 6, so it is their
    // extents and not their centres that the sphere reaches.
    root->CollectInSphere(D3DXVECTOR3(45, 5, 0), 6.0f, found);
    // The query's order follows the tree's layout, so the names are sorted before comparing.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a->GetName() < b->GetName(); });
    EXPECT_EQ(Names(found), (std::vector<std::string>{"o4", "o5"}));
}
