/*
 * Exercises CPGameObject without a kernel or scripts: fresh defaults, loading its XML description,
 * pushing transforms and bounds down the tree, the kinds of render object it can hold, levels of
 * detail, material overrides, lookup by name, lifetime of parents and children, copying, and ray
 * queries. The small helpers build positioned objects and z-axis rotations and read a matrix's
 * translation. The fixture's TearDown carries out pending deletions, so objects released during
 * one test are freed before the next begins.
 */
#include "Core/PMMObject.h"
#include "Render/PLight.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "TestSupport.h"
#include "World/LevelRayQuery.h"
#include "World/PGameObject.h"
#include "World/ShadowProjectionMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <typeinfo>

namespace {

constexpr float kPi = 3.14159265f;

// D3DX matrices use row vectors, so the translation sits in the fourth row.
D3DXVECTOR3 Translation(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Rotation of angle radians about +z. A quarter turn carries +x onto +y, as
// TransformsPropagateDownTheTree relies on.
D3DXQUATERNION AboutZ(float angle)
{
    D3DXQUATERNION q;
    D3DXVECTOR3 axis(0, 0, 1);
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

SmartPtr<CPGameObject> Make(const char* name, const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0))
{
    SmartPtr<CPGameObject> object = new CPGameObject(name);
    object->SetPosition(position);
    return object;
}

class GameObjects : public ::testing::Test {
protected:
    void TearDown() override { IPMMObject::DeletePending(); }
};

// ---------------------------------------------------------------------------
// Fresh objects and descriptions

TEST_F(GameObjects, FreshObjectState)
{
    SmartPtr<CPGameObject> object = new CPGameObject("hull");
    EXPECT_EQ(object->GetName(), "hull");
    EXPECT_STREQ(object->GetClassName(), "CPGameObject - hull");
    EXPECT_TRUE(object->IsDirty());
    EXPECT_FALSE(object->IsActive());
    EXPECT_TRUE(object->IsVisible());
    EXPECT_TRUE(object->IsTreeDrawn());
    EXPECT_TRUE(object->IsCollidable());
    EXPECT_TRUE(object->HasShadow());
    EXPECT_TRUE(object->IsMoved());
    EXPECT_EQ(object->GetFlameType(), -1);
    EXPECT_FLOAT_EQ(object->GetLife(), 100.0f);
    EXPECT_EQ(object->GetRenderKind(), RENDERKIND_NONE);
    EXPECT_EQ(object->GetRenderable(), nullptr);
    EXPECT_EQ(object->GetOrientation().w, 1.0f);
    EXPECT_EQ(object->GetParent(), nullptr);
    EXPECT_EQ(object->RootElement(), nullptr);

    // Before any update the bounds are the empty box, not garbage, so a ray
    // test of a new object is well defined.
    EXPECT_EQ(object->GetCollisionBounds().halfSize, D3DXVECTOR3(0, 0, 0));
    // A default query has an all-zero hit plane, checked here so that later tests can tell whether
    // a hit wrote the plane.
    LevelRayQuery query;
    EXPECT_EQ(query.hitPlane.a, 0.0f);
    EXPECT_EQ(query.hitPlane.d, 0.0f);
    query.direction = D3DXVECTOR3(1, 0, 0);
    query.start = D3DXVECTOR3(-5, 0, 0);
    query.distance = 10;
    // The segment from x = -5 to x = 5 passes through the origin, yet the empty box there reports
    // no hit.
    EXPECT_FALSE(object->IntersectRay(query));
}

TEST_F(GameObjects, DescriptionIsParsedIntoTheDocument)
{
    kvtest::ScopedChdir chdir(kvtest::DataDir() / "world");
    SmartPtr<CPGameObject> object = new CPGameObject("truck");
    object->SetDescriptionName("truck.xml"); // the file is "Truck.xml": names resolve in any case
    ASSERT_TRUE(object->LoadDescription());

    // The document root is the <object> element, with the description's child elements beneath it.
    TiXmlElement* root = object->RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "object");
    EXPECT_STREQ(root->Attribute("type"), "truck");
    TiXmlElement* engine = root->FirstChildElement("engine");
    ASSERT_NE(engine, nullptr);
    double power = 0;
    EXPECT_EQ(engine->QueryDoubleAttribute("power", &power), TIXML_SUCCESS);
    EXPECT_DOUBLE_EQ(power, 120.5);
    // Windows-1251 text comes through byte for byte, without carriage returns.
    EXPECT_STREQ(root->FirstChildElement("name")->GetText(), "\xc3\xf0\xf3\xe7\xee\xe2\xe8\xea");
    // Printing the object walks its document, here to check that no carriage return survived
    // loading.
    TiXmlPrinter printer;
    object->Accept(&printer);
    EXPECT_EQ(std::string(printer.CStr()).find('\r'), std::string::npos);

    // Loading again replaces the document instead of appending to it.
    ASSERT_TRUE(object->LoadDescription());
    EXPECT_EQ(object->RootElement()->NextSiblingElement(), nullptr);
}

TEST_F(GameObjects, BadDescriptionsLeaveAnEmptyDocument)
{
    kvtest::ScopedChdir chdir(kvtest::DataDir() / "world");
    // The "..\descriptions" name would reach an existing file; it is refused
    // by its form, like every name that could leave the folder.
    for (const char* name : {"broken.xml", "empty.xml", "missing.xml", "", "..\\descriptions\\Truck.xml",
                             "sub\\Truck.xml", "sub/Truck.xml", "\\Truck.xml", "C:Truck.xml", ".."}) {
        SCOPED_TRACE(name);
        SmartPtr<CPGameObject> object = new CPGameObject("thing");
        object->SetDescriptionName("truck.xml");
        // A good load comes first, so each failure below is shown to clear an existing document,
        // not just leave an empty one empty.
        ASSERT_TRUE(object->LoadDescription());
        object->SetDescriptionName(name);
        EXPECT_FALSE(object->LoadDescription());
        EXPECT_TRUE(object->Error());
        // A reader of the description finds nothing and keeps its defaults.
        EXPECT_EQ(object->RootElement(), nullptr);
        EXPECT_EQ(object->FirstChildElement("object"), nullptr);
        // The object itself is untouched by the failure.
        EXPECT_FLOAT_EQ(object->GetLife(), 100.0f);
        EXPECT_EQ(object->GetName(), "thing");
    }
}

// ---------------------------------------------------------------------------
// Transforms and bounds

TEST_F(GameObjects, TransformsPropagateDownTheTree)
{
    SmartPtr<CPGameObject> root = Make("root", {10, 0, 0});
    root->SetRotation(AboutZ(kPi / 2));
    SmartPtr<CPGameObject> arm = Make("arm", {2, 0, 0});
    SmartPtr<CPGameObject> hand = Make("hand", {0, 0, 3});
    root->AddChild(arm);
    arm->AddChild(hand);
    arm->PartBoxes().emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    hand->PartBoxes().emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.5f, 0.5f, 0.5f));

    // A single update on the root cleans every object below it as well.
    root->UpdateTransform();
    EXPECT_FALSE(root->IsDirty());
    EXPECT_FALSE(hand->IsDirty());
    // The arm's +x becomes the root's +y after the quarter turn.
    ExpectNear(Translation(arm->GetWorldMatrix()), {10, 2, 0});
    ExpectNear(Translation(hand->GetWorldMatrix()), {10, 2, 3});
    ExpectNear(Translation(hand->GetParentMatrix()), {10, 2, 0});

    // The root has no parts: its collision bounds are those of its children.
    ExpectNear(root->GetCollisionBounds().minimum, {9, 1, -1});
    ExpectNear(root->GetCollisionBounds().maximum, {11, 3, 3.5f});
    ExpectNear(root->GetCollisionBounds().centre, {10, 2, 1.25f});

    // Moving the root alone, the whole tree follows on the next update.
    root->SetPosition({0, 0, 0});
    // SetPosition alone does not flag a move. The flag is set by the update that applies it.
    EXPECT_FALSE(root->IsMoved());
    root->UpdateTransform();
    EXPECT_TRUE(root->IsMoved());
    ExpectNear(Translation(hand->GetWorldMatrix()), {0, 2, 3});

    // A clean object keeps its matrices until something marks it dirty.
    hand->SetParentMatrix(D3DXMATRIX());
    hand->UpdateTransform();
    ExpectNear(Translation(hand->GetWorldMatrix()), {0, 2, 3});
}

TEST_F(GameObjects, ShadowGrowsOnlyTheVisibleBounds)
{
    SmartPtr<CPGameObject> object = Make("crate", {0, 0, 4});
    object->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    object->PartBoxes().emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));

    // Before any level has built its projection, the shadow adds nothing
    // and the bounds stay finite.
    object->UpdateTransform();
    // The crate at z = 4 with half size 1 spans z 3..5.
    ExpectNear(object->GetVisibleBounds().minimum, {-1, -1, 3});
    ExpectNear(object->GetVisibleBounds().maximum, {1, 1, 5});

    D3DXVECTOR4 light(1, 0, -1, 0);
    D3DXPLANE ground(0, 0, 1, 0);
    // Along the light direction (1,0,-1), a point (x,y,z) falls on the ground z = 0 at x + z. The
    // corner at x = 1, z = 5 lands at x = 6, the bounds reach down to z = 0, and the centre z
    // becomes (0 + 5) / 2 = 2.5.
    D3DXMatrixShadow(&g_mShadowProjection, &light, &ground);
    object->SetDirty();
    object->UpdateTransform();
    EXPECT_NEAR(object->GetVisibleBounds().minimum.z, 0.0f, 1e-4f);
    EXPECT_NEAR(object->GetVisibleBounds().maximum.x, 6.0f, 1e-4f);
    EXPECT_NEAR(object->GetVisibleBounds().centre.z, 2.5f, 1e-4f);
    ExpectNear(object->GetCollisionBounds().minimum, {-1, -1, 3});
    ExpectNear(object->GetCollisionBounds().maximum, {1, 1, 5});

    object->SetShadow(false);
    object->SetDirty();
    object->UpdateTransform();
    ExpectNear(object->GetVisibleBounds().minimum, {-1, -1, 3});
    // The shadow projection is a global shared by every test, so it is put back to identity here.
    D3DXMatrixIdentity(&g_mShadowProjection);
}

TEST_F(GameObjects, MeshTakesTheWorldMatrixOtherKindsDoNot)
{
    SmartPtr<CPGameObject> object = Make("body", {1, 2, 3});
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(nullptr);
    object->SetRenderObject(mesh);
    EXPECT_EQ(mesh->GetOwner(), object.Get());
    EXPECT_EQ(object->GetRenderKind(), RENDERKIND_MESH);
    EXPECT_EQ(object->GetRenderable(), mesh.Get());
    object->UpdateTransform();
    ExpectNear(Translation(mesh->GetWorldMatrix()), {1, 2, 3});

    // Once the mesh is gone the object stops feeding it.
    object->SetLightObject(new CPLight());
    EXPECT_EQ(object->GetRenderKind(), RENDERKIND_LIGHT);
    EXPECT_EQ(object->GetRenderable(), nullptr);
    ASSERT_NE(object->GetLight(), nullptr);
    EXPECT_EQ(object->GetLight()->GetOwner(), object.Get());
    object->SetPosition({7, 7, 7});
    object->UpdateTransform();
    ExpectNear(Translation(mesh->GetWorldMatrix()), {1, 2, 3});
}

TEST_F(GameObjects, LevelOfDetailEntriesFollowTheRoot)
{
    SmartPtr<CPGameObject> root = Make("house");
    SmartPtr<CPGameObject> low = Make("house_low");
    root->AddLevelOfDetail(root.Get(), 0);
    root->AddLevelOfDetail(nullptr, 100); // a "null" line
    // The null entry at distance 100 still counts, which makes three entries.
    root->AddLevelOfDetail(low.Get(), 200);
    EXPECT_EQ(root->GetRefCount(), 1); // the first entry holds no reference
    ASSERT_EQ(root->GetLevelsOfDetail().size(), 3u);
    EXPECT_EQ(root->GetLevelsOfDetail()[2].distance, 200);

    root->SetPosition({5, 6, 7});
    root->SetRotation(AboutZ(1.0f));
    root->SetTreeDrawn(false);
    // The update copies the root's position, orientation and tree-drawn flag onto the other level,
    // and leaves that level clean.
    root->UpdateTransform();
    EXPECT_FALSE(low->IsTreeDrawn());
    EXPECT_FALSE(low->IsDirty());
    ExpectNear(Translation(low->GetWorldMatrix()), {5, 6, 7});
    EXPECT_NEAR(low->GetOrientation().z, root->GetOrientation().z, 1e-6f);
}

TEST_F(GameObjects, MaterialOverrideReachesMeshesDownTheTree)
{
    SmartPtr<CPMaterial> own = new CPMaterial(20, nullptr, nullptr);
    SmartPtr<CPMaterial> red = new CPMaterial(20, nullptr, nullptr);
    SmartPtr<CPGameObject> root = Make("root");
    SmartPtr<CPGameObject> painted = Make("painted");
    SmartPtr<CPGameObject> plain = Make("plain");
    root->AddChild(painted);
    root->AddChild(plain);
    for (CPGameObject* object : {painted.Get(), plain.Get()}) {
        SmartPtr<CPRenderObject> mesh = new CPRenderObject(nullptr);
        mesh->SetMaterial(own);
        object->SetRenderObject(mesh);
    }
    // The override is set on one child only, and ApplyMaterial, called on the root, walks the
    // tree. The plain child keeps the material its mesh already had.
    painted->SetMaterialOverride(red);
    root->ApplyMaterial();
    EXPECT_EQ(painted->GetMesh()->GetMaterial(), red);
    EXPECT_EQ(plain->GetMesh()->GetMaterial(), own);
}

// ---------------------------------------------------------------------------
// The tree

TEST_F(GameObjects, ChildrenByNameAndSearch)
{
    SmartPtr<CPGameObject> root = Make("car");
    SmartPtr<CPGameObject> first = Make("wheel");
    SmartPtr<CPGameObject> second = Make("wheel");
    SmartPtr<CPGameObject> turret = Make("turret");
    SmartPtr<CPGameObject> gun = Make("gun");
    SmartPtr<CPGameObject> deepWheel = Make("wheel");
    root->AddChild(first);
    root->AddChild(turret);
    root->AddChild(second);
    turret->AddChild(gun);
    gun->AddChild(deepWheel);

    // Both wheels are in the tree; the later one is found by name.
    EXPECT_EQ(root->GetChildCount(), 3);
    // Two direct children share the name "wheel", and the later one wins the by-name lookup.
    // GetChild by name and by index see direct children only, so "gun" and index 3 give nothing.
    EXPECT_EQ(root->GetChild("wheel"), second);
    EXPECT_EQ(root->GetChild(0), static_cast<IPRenderOwner*>(first.Get()));
    EXPECT_EQ(root->GetChild(3), nullptr);
    EXPECT_EQ(root->GetChild("gun"), nullptr);
    EXPECT_EQ(root->FindByName("gun"), gun);
    EXPECT_EQ(root->FindByName("wheel"), second); // own map before the depth
    // Searched from the turret, whose own children hold no wheel, the search goes down to the
    // gun's child.
    EXPECT_EQ(turret->FindByName("wheel"), deepWheel);
    EXPECT_FALSE(root->FindByName("nothing"));
    EXPECT_EQ(gun->GetParent(), turret.Get());
    EXPECT_EQ(deepWheel->GetRootRotation().w, 1.0f);

    std::vector<SmartPtr<CPGameObject>> tree;
    // The tree is collected depth first, each object before its children, with children in the
    // order they were added.
    root->CollectTree(tree);
    std::vector<CPGameObject*> order;
    for (auto& object : tree)
        order.push_back(object.Get());
    EXPECT_EQ(order, (std::vector<CPGameObject*>{root.Get(), first.Get(), turret.Get(), gun.Get(),
                                                 deepWheel.Get(), second.Get()}));

    // Turning the shadow off on the root reaches the deepest descendant.
    root->SetShadow(false);
    EXPECT_FALSE(deepWheel->HasShadow());
}

TEST_F(GameObjects, DestroyedParentLeavesChildrenWithoutParent)
{
    SmartPtr<CPGameObject> child = Make("child");
    {
        SmartPtr<CPGameObject> parent = Make("parent");
        parent->AddChild(child);
    }
    IPMMObject::DeletePending();
    // When the parent is freed, the child's parent link is cleared. The child then counts as its
    // own scripted root.
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(child->FindScriptedRoot(), child.Get());
}

TEST_F(GameObjects, OverReleasedChildLeavesItsParent)
{
    SmartPtr<CPGameObject> parent = Make("parent");
    CPGameObject* child = new CPGameObject("child");
    parent->AddChild(child);
    // The child holds one reference from its creation and one from the parent.
    ASSERT_EQ(child->GetRefCount(), 2);
    // A script gives back two references it never had.
    child->Release();
    child->Release();
    IPMMObject::DeletePending();
    EXPECT_EQ(parent->GetChildCount(), 0);
    EXPECT_FALSE(parent->GetChild("child"));
    EXPECT_FALSE(parent->FindByName("child"));
}

// ---------------------------------------------------------------------------
// Copies

class Turret : public CPGameObject {
public:
    using CPGameObject::CPGameObject;
};

TEST_F(GameObjects, CopyFromBuildsAnIndependentTree)
{
    kvtest::ScopedChdir chdir(kvtest::DataDir() / "world");
    SmartPtr<CPGameObject> proto = Make("tank", {1, 2, 3});
    proto->SetRotation(AboutZ(0.5f));
    proto->SetDescriptionName("truck.xml");
    ASSERT_TRUE(proto->LoadDescription());
    proto->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(2, 2, 2)));
    CPOrientedBox part(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 1, 1));
    D3DXMatrixTranslation(&part.localMatrix, 0, 0,
                          5); // not carried over: parts are rebuilt from centre and size
    proto->PartBoxes().push_back(part);
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(nullptr);
    mesh->Vertices().resize(3);
    mesh->Indices() = {0, 1, 2};
    proto->SetRenderObject(mesh);
    proto->SetVisible(false);
    proto->SetCollision(false);
    SmartPtr<CPGameObject> w1 = new Turret("w1");
    w1->SetPosition({0, 1, 0});
    proto->AddChild(w1);
    proto->UpdateTransform();

    // The empty name is replaced by the prototype's "tank" during the copy.
    SmartPtr<CPGameObject> copy = new CPGameObject("");
    copy->CopyFrom(proto);

    EXPECT_EQ(copy->GetName(), "tank");
    EXPECT_FALSE(copy->IsVisible());
    EXPECT_TRUE(copy->IsCollidable()); // a copy starts collidable
    EXPECT_FALSE(copy->IsDirty());
    ExpectNear(copy->GetPosition(), {1, 2, 3});
    ExpectNear(Translation(copy->GetWorldMatrix()), {1, 2, 3});

    // Its own render object with the prototype's geometry.
    ASSERT_EQ(copy->GetRenderKind(), RENDERKIND_MESH);
    CPRenderObject* copiedMesh = copy->GetMesh();
    ASSERT_NE(copiedMesh, nullptr);
    EXPECT_NE(copiedMesh, mesh.Get());
    EXPECT_EQ(copiedMesh->GetOwner(), copy.Get());
    EXPECT_EQ(copiedMesh->Indices().size(), 3u);
    ExpectNear(Translation(copiedMesh->GetWorldMatrix()), {1, 2, 3});

    ASSERT_EQ(copy->PartBoxes().size(), 1u);
    // The part's centre (0,0,1) moved by the position (1,2,3) gives (1,2,4). The z rotation leaves
    // a point on the z axis where it is.
    ExpectNear(copy->GetCollisionBounds().centre, {1, 2, 4});

    // The child is a plain game object with the prototype child's place.
    SmartPtr<CPGameObject> child = copy->GetChild("w1");
    ASSERT_TRUE(child);
    EXPECT_NE(child, w1);
    // The child copy has the exact type CPGameObject although the prototype child is a Turret.
    EXPECT_EQ(typeid(*child.Get()), typeid(CPGameObject));
    EXPECT_EQ(child->GetParent(), copy.Get());
    EXPECT_EQ(copy->GetChildCount(), 1);
    ExpectNear(Translation(child->GetWorldMatrix()), Translation(w1->GetWorldMatrix()));

    // The description is a copy, not a share.
    ASSERT_NE(copy->RootElement(), nullptr);
    EXPECT_STREQ(copy->RootElement()->Attribute("type"), "truck");
    // Editing the copy's description leaves the prototype's "truck" in place.
    copy->RootElement()->SetAttribute("type", "bus");
    EXPECT_STREQ(proto->RootElement()->Attribute("type"), "truck");
}

TEST_F(GameObjects, CopyFromKindsWithoutRenderObjects)
{
    // A prototype that carries a kind but no render object yields a copy
    // without one, marked as having none.
    struct Case {
        const char* name;
        void (*prepare)(CPGameObject&);
        std::int32_t kind;
    } cases[] = {
        {"bare object", [](CPGameObject&) {}, RENDERKIND_NONE},
        {"mesh dropped", [](CPGameObject& o) { o.SetRenderObject(nullptr); }, RENDERKIND_NONE},
        {"light", [](CPGameObject& o) { o.SetLightObject(new CPLight()); }, RENDERKIND_LIGHT},
        {"sprite", [](CPGameObject& o) { o.SetSprite(new CPSprite(2.5f)); }, RENDERKIND_SPRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<CPGameObject> proto = Make("proto");
        c.prepare(*proto);
        SmartPtr<CPGameObject> copy = Make("copy");
        copy->CopyFrom(proto);
        EXPECT_EQ(copy->GetRenderKind(), c.kind);
        // A copy holds a render object exactly when its kind is not NONE, and never shares the
        // prototype's.
        EXPECT_EQ(copy->GetRenderObject() != nullptr, c.kind != RENDERKIND_NONE);
        if (c.kind != RENDERKIND_NONE) {
            EXPECT_NE(copy->GetRenderObject(), proto->GetRenderObject());
        }
    }

    SmartPtr<CPGameObject> proto = Make("lamp");
    SmartPtr<CPLight> light = new CPLight();
    light->Light().Range = 42.0f;
    proto->SetLightObject(light);
    SmartPtr<CPGameObject> copy = Make("copy");
    copy->CopyFrom(proto);
    ASSERT_NE(copy->GetLight(), nullptr);
    // The copied light keeps the prototype's settings, here a range of 42, and belongs to the
    // copy.
    EXPECT_EQ(copy->GetLight()->Light().Range, 42.0f);
    EXPECT_EQ(copy->GetLight()->GetOwner(), copy.Get());

    SmartPtr<CPGameObject> glow = Make("glow");
    SmartPtr<CPSprite> sprite = new CPSprite(3.0f);
    sprite->SetRotation(0.25f);
    sprite->SetFacing(D3DXVECTOR3(0, 1, 0), 0.5f);
    glow->SetSprite(sprite);
    SmartPtr<CPGameObject> glowCopy = Make("copy");
    glowCopy->CopyFrom(glow);
    // Size, rotation and facing cone all come across, and the owner becomes the copy.
    CPSprite* copied = glowCopy->GetSprite();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetSpriteSize(), 3.0f);
    EXPECT_EQ(copied->GetRotation(), 0.25f);
    EXPECT_EQ(copied->GetCone(), 0.5f);
    EXPECT_EQ(copied->GetOwner(), glowCopy.Get());
}

TEST_F(GameObjects, CopyFromItselfChangesNothing)
{
    SmartPtr<CPGameObject> object = Make("self", {1, 0, 0});
    object->AddChild(Make("a"));
    object->PartBoxes().emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    // Copying from itself and copying from null both leave the children, parts and name unchanged.
    object->CopyFrom(object);
    EXPECT_EQ(object->GetChildCount(), 1);
    EXPECT_EQ(object->PartBoxes().size(), 1u);
    EXPECT_EQ(object->GetName(), "self");
    EXPECT_FALSE(object->IsDirty());
    object->CopyFrom(nullptr);
    EXPECT_EQ(object->GetChildCount(), 1);
}

// ---------------------------------------------------------------------------
// Ray tests

class RayTests : public GameObjects {
protected:
    // A parent with one part box at the origin and a child "door" with a part
    // box at x = 10; the parent's collision bounds reach over both.
    void SetUp() override
    {
        // The parent's part box spans -1..1 on each axis and the door's spans x 9..11, y and z
        // -1..1. One update places both before any ray is cast.
        parent = Make("van");
        parent->PartBoxes().emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
        door = Make("door", {10, 0, 0});
        door->PartBoxes().emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
        parent->AddChild(door);
        parent->UpdateTransform();
    }
    void TearDown() override
    {
        parent = door = nullptr;
        GameObjects::TearDown();
    }
    LevelRayQuery Query(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float length)
    {
        LevelRayQuery query;
        query.start = start;
        query.direction = direction;
        query.distance = length;
        return query;
    }
    SmartPtr<CPGameObject> parent, door;
};

TEST_F(RayTests, SegmentsAgainstATree)
{
    struct Case {
        const char* name;
        D3DXVECTOR3 start, direction;
        float length;
        bool hit;
        const char* hitName; // expected hit object
        float distance;
    } cases[] = {
        {"down onto the parent", {0, 0, 5}, {0, 0, -1}, 10, true, "van", 4},
        {"along x through both: the parent's face is nearer", {-5, 0, 0}, {1, 0, 0}, 20, true, "van", 4},
        {"from beyond the door back through both", {15, 0, 0}, {-1, 0, 0}, 20, true, "door", 4},
        {"only the door: the parent's parts are missed, its children never tried",
         {10, 0, 5},
         {0, 0, -1},
         10,
         false,
         nullptr,
         10},
        {"too short", {0, 0, 5}, {0, 0, -1}, 3, false, nullptr, 3},
        {"starting inside the parent", {0.5f, 0, 0}, {0, 0, 1}, 10, true, "van", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelRayQuery query = Query(c.start, c.direction, c.length);
        EXPECT_EQ(parent->IntersectRay(query), c.hit);
        EXPECT_NEAR(query.distance, c.distance, 1e-4f);
        if (c.hit) {
            ASSERT_TRUE(query.hitObject);
            EXPECT_EQ(query.hitObject->GetName(), c.hitName);
            // The hit root is the parent whether the parent or the door was hit.
            EXPECT_EQ(query.hitRoot, parent); // no scripts: the topmost ancestor
        } else {
            EXPECT_FALSE(query.hitObject);
        }
    }

    // The face that was hit: the top face of the parent, pointing up.
    LevelRayQuery query = Query({0, 0, 5}, {0, 0, -1}, 10);
    ASSERT_TRUE(parent->IntersectRay(query));
    EXPECT_GT(query.hitPlane.c, 0.0f);
    // Starting inside leaves the plane as the query was made.
    query = Query({0.5f, 0, 0}, {0, 0, 1}, 10);
    ASSERT_TRUE(parent->IntersectRay(query));
    // A hit from inside finds no entering face, so the zeroed plane the query began with remains.
    EXPECT_EQ(query.hitPlane.c, 0.0f);
}

TEST_F(RayTests, SkippedSubtrees)
{
    LevelRayQuery query = Query({15, 0, 0}, {-1, 0, 0}, 20);
    // With the door ignored, the ray from x = 15 reaches the parent's face at x = 1, a distance of
    // 14.
    query.ignore = door;
    ASSERT_TRUE(parent->IntersectRay(query));
    EXPECT_EQ(query.hitObject, parent);
    EXPECT_NEAR(query.distance, 14, 1e-4f);

    query = Query({15, 0, 0}, {-1, 0, 0}, 20);
    // Ignoring the parent skips its whole subtree, the door included.
    query.ignore = parent;
    EXPECT_FALSE(parent->IntersectRay(query));

    // With collision off, the ray hits nothing in the tree and the hit object stays empty.
    parent->SetCollision(false);
    query = Query({15, 0, 0}, {-1, 0, 0}, 20);
    EXPECT_FALSE(parent->IntersectRay(query));
    EXPECT_FALSE(query.hitObject);
}

} // namespace
