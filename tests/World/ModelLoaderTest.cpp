// The model loader without a renderer: the stream formats byte for byte,
// descriptions with their entries, attachment rules and fallbacks, node
// properties that need no materials, frame-animated models, particle-system
// objects, and damaged streams.
#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/PackArchive.h"
#include "DataWriter.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimation.h"
#include "Render/PAnimationManager.h"
#include "Render/PLight.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "Script/ScriptApi.h"
#include "TestSupport.h"
#include "World/ObjectEngineFunctions.h"
#include "World/PGameObject.h"
#include "World/PParticleSystemTable.h"
#include "World/PPhysicData.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kvtest::Le32;
using kvtest::LeFloat;

// Every test vertex faces +z and carries the same diffuse word, so a load that keeps or replaces
// colours shows in the result.
SPVertex Vertex(float x, float y, float z)
{
    SPVertex v{};
    v.x = x, v.y = y, v.z = z;
    v.nz = 1;
    v.diffuse = 0x11223344;
    return v;
}

// A square of two triangles in the xy plane, edge 2r, at height z.
kvdata::MeshNode Square(const std::string& name, float r = 1.0f, float z = 0.0f)
{
    kvdata::MeshNode node;
    node.name = name;
    node.vertices = {Vertex(-r, -r, z), Vertex(r, -r, z), Vertex(-r, r, z), Vertex(r, r, z)};
    node.indices = {0, 1, 2, 2, 1, 3};
    return node;
}

// Eight frames of one triangle that grows frame by frame.
std::string GrowingFrames(int count = 8)
{
    // Frame i holds one right triangle with legs 1 + i, so each frame differs in size; the bytes
    // come from kvdata::FrameData.
    std::vector<kvdata::AnimationFrame> frames;
    for (int i = 0; i < count; ++i) {
        const float s = 1.0f + float(i);
        frames.push_back({{Vertex(0, 0, 0), Vertex(s, 0, 0), Vertex(0, s, 0)}, {0, 1, 2}});
    }
    return kvdata::FrameData(240.0f, frames);
}

// Exact equality, component by component, so q and -q count as different; the orientation checks
// need that to tell a conjugate from the original.
bool SameQuaternion(const D3DXQUATERNION& a, const D3DXQUATERNION& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

std::string NameField(const std::string& name)
{
    // The 260-byte name field of a stream record: the name padded with NULs. A longer name would
    // be cut to 260 bytes by the resize.
    std::string field = name;
    field.resize(260, '\0');
    return field;
}

std::string VertexBytes(float x, float y, float z)
{
    // One 48-byte vertex: position, normal (0, 0, 1), a diffuse word that the loader's default
    // colour replaces, a zero word, texture coordinates 0.25 and 0.75, and two zero floats.
    std::string b = LeFloat(x) + LeFloat(y) + LeFloat(z) + LeFloat(0) + LeFloat(0) + LeFloat(1);
    return b + Le32(0xDEADBEEF) + Le32(0) + LeFloat(0.25f) + LeFloat(0.75f) + LeFloat(0) + LeFloat(0);
}

std::string Floats(std::initializer_list<float> values)
{
    // The floats in order, each as four little-endian bytes.
    std::string b;
    for (float f : values)
        b += LeFloat(f);
    return b;
}

// A particle system that records what the loader gives it.
class FakeSystem : public IPParticleRenderObject {
public:
    // Stores the emitter names exactly as the table received them.
    explicit FakeSystem(std::vector<std::string> names) : emitters(std::move(names)) {}
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "FakeSystem"; }
    std::int32_t GetKind() override { return 0; }
    void Update() override {}
    void SetOwner(CPGameObject* object) override { owner = object; }
    // The interval starts at 0.5, a value no case expects, so every check shows what SetInterval
    // was given.
    void SetInterval(float seconds) override { interval = seconds; }
    std::vector<std::string> emitters;
    CPGameObject* owner = nullptr;
    float interval = 0.5f;
};

class FakeTable : public IPParticleSystemTable {
public:
    std::int32_t GetPrototypeCount() override { return 0; }
    IPParticleRenderObject* GetPrototype(std::int32_t) override { return nullptr; }
    // Builds a FakeSystem holding the names and records which object asked, so tests can inspect
    // both.
    SmartPtr<IPParticleRenderObject> CreateParticleSystem(CPGameObject* owner,
                                                          const std::vector<std::string>& names) override
    {
        SmartPtr<FakeSystem> system = new FakeSystem(names);
        creators.push_back(owner);
        return system;
    }
    std::vector<CPGameObject*> creators;
};

class ModelLoading : public ::testing::Test {
protected:
    // Packs are unmounted so the loader reads the loose files each test writes.
    void SetUp() override { UnmountPacks(); }
    void TearDown() override
    {
        g_nShadows = m_shadows;
        g_nWeather = m_weather;
        // Tests point the table at a FakeTable on their own stack, so the instance is cleared
        // before that object is gone; pending objects are deleted after that.
        IPParticleSystemTable::SetInstance(nullptr);
        IPMMObject::DeletePending();
    }

    void Mesh(const std::string& name, const std::string& bytes) { m_dir.Write("Data/Meshes/" + name, bytes); }
    SmartPtr<CPGameObject> Load(const std::string& name, std::int32_t layer = 20)
    {
        SmartPtr<CPGameObject> result;
        m_loader.LoadRenderObject(result, name, layer);
        return result;
    }
    // A stream file read through the loader's node reader of its kind.
    SmartPtr<CPGameObject> ReadNode(const std::string& bytes, bool physics)
    {
        // An in-memory file holds the bytes; no property sets apply, and the layer is 20.
        CPFile file("stream", false);
        file.SetData(std::vector<BYTE>(bytes.begin(), bytes.end()));
        PropertySets sets;
        return physics ? m_loader.ReadPhysicsMeshNode(file, sets, 20) : m_loader.ReadMeshNode(file, sets, 20);
    }

    // The directory is declared before the directory change. The change therefore happens in an
    // existing directory, and it is undone before the directory is removed.
    kvtest::TempDir m_dir;
    kvtest::ScopedChdir m_cd{m_dir.Path()};
    CPAnimationManager m_animations;
    CPRenderObjectLoader m_loader;
    // Both globals are captured at construction and restored in TearDown, since tests set them.
    const std::int32_t m_shadows = g_nShadows;
    const std::int32_t m_weather = g_nWeather;
};

// ---------------------------------------------------------------------------
// Stream formats

TEST_F(ModelLoading, APlainMeshStreamByteForByte)
{
    // Header, one node: tag, name, three vertices, three indices, one part
    // box (centre 1 2 3, half extents 4 5 6), no children.
    std::string box = Floats({1, 2, 3}) + Le32(0) + Floats({4, 5, 6}) + std::string(68, '\x7F');
    // A header word of 7 and a node count of 1, then the node: tag 99, name, three vertices, three
    // 16-bit indices 0 2 1, one part box and a child count of 0. The writer puts 0 in the header
    // word and the tag, and the load still succeeds with these values. The box is centre, a zero
    // word, half extents and 68 filler bytes of 0x7F, and only centre and extents come back.
    const std::string bytes = Le32(7) + Le32(1) + Le32(99) + NameField("LAND") + Le32(3) + VertexBytes(0, 0, 0) +
                              VertexBytes(1, 0, 0) + VertexBytes(0, 2, 0) + Le32(3) +
                              std::string("\0\0\2\0\1\0", 6) + Le32(1) + box + Le32(0);
    Mesh("literal.msh", bytes);
    // This description uses "model=" where others use "mesh="; both name the stream.
    Mesh("literal.rdf", "model=literal.msh\n");
    // Replaces each vertex's diffuse word while loading; it is set back to 0xFFFFFFFF once the
    // model is in.
    m_loader.SetDefaultVertexColor(0xFF102030);

    SmartPtr<CPGameObject> root = Load("literal.rdf");
    m_loader.SetDefaultVertexColor(0xFFFFFFFF);
    ASSERT_TRUE(root);
    // Node names are lowercased.
    EXPECT_EQ(root->GetName(), "land");
    EXPECT_EQ(root->GetRenderKind(), RENDERKIND_MESH);
    CPRenderObject* mesh = root->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // "land" stays dynamic and keeps its lists.
    EXPECT_EQ(mesh->GetRenderMode(), RENDERMODE_DYNAMIC);
    ASSERT_EQ(mesh->Vertices().size(), 3u);
    EXPECT_EQ(mesh->Vertices()[2].y, 2.0f);
    EXPECT_EQ(mesh->Vertices()[1].u0, 0.25f);
    for (const SPVertex& v : mesh->Vertices())
        EXPECT_EQ(v.diffuse, 0xFF102030u);
    // The world-space list is sized like the vertex list.
    EXPECT_EQ(mesh->WorldVertices().size(), 3u);
    EXPECT_EQ(mesh->Indices(), (std::vector<SPIndex>{0, 2, 1}));
    ASSERT_EQ(root->PartBoxes().size(), 1u);
    EXPECT_EQ(root->PartBoxes()[0].centre, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(root->PartBoxes()[0].halfExtents, D3DXVECTOR3(4, 5, 6));
    // A plain node has no box of its own.
    EXPECT_EQ(root->GetBoundingBox().halfExtents, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(root->GetPhysicData(), nullptr);
    // The loader remembers the stream file of its last load.
    EXPECT_EQ(m_loader.GetCurrentMeshName(), "literal.msh");
}

TEST_F(ModelLoading, APhysicsMeshNodeByteForByte)
{
    // Placement at (5, 6, 7) turned by (1, 0, 0, 0); physics sizes 1 2 3 and
    // mass 10; two vertices; a box (2, 4, 6) at (1, 1, 1) turned by
    // (0.6, 0, 0, 0.8), a cylinder turned by (0, 0, 0.6, 0.8) and a record
    // of an unknown kind.
    const std::string physics = Le32(0) + Floats({1, 2, 3}) + std::string(32, '\0') + LeFloat(10);
    const std::string boxRecord = Le32(0) + Floats({2, 4, 6, 1, 1, 1, 0.6f, 0, 0, 0.8f, 0, 0.5f});
    const std::string cylinder = Le32(1) + Floats({0, 3, 0, 4, 5, 6, 0, 0, 0.6f, 0.8f, 1.5f, 0.25f});
    const std::string unknown = Le32(7) + std::string(48, '\0');
    // Tag, name, placement as position (5, 6, 7) and quaternion (1, 0, 0, 0), the physics block,
    // two vertices, no indices, three geometry records of 52 bytes each (a kind word and twelve
    // floats), and no children.
    const std::string bytes = Le32(0) + NameField("PG") + Floats({5, 6, 7, 1, 0, 0, 0}) + physics + Le32(2) +
                              VertexBytes(-1, 0, 2) + VertexBytes(3, 4, 2) + Le32(0) + Le32(3) + boxRecord +
                              cylinder + unknown + Le32(0);

    SmartPtr<CPGameObject> node = ReadNode(bytes, true);
    ASSERT_TRUE(node);
    // The whole record, the unknown geometry included, was read without running out.
    EXPECT_FALSE(m_loader.StreamEnded());
    EXPECT_EQ(node->GetName(), "pg");
    EXPECT_EQ(node->GetPosition(), D3DXVECTOR3(5, 6, 7));
    // The placement's quaternion comes back conjugated: (1, 0, 0, 0) becomes (-1, 0, 0, 0).
    EXPECT_TRUE(SameQuaternion(node->GetOrientation(), D3DXQUATERNION(-1, 0, 0, 0)));
    // The node's box holds its vertices.
    EXPECT_EQ(node->GetBoundingBox().centre, D3DXVECTOR3(1, 2, 2));
    // Vertices (-1, 0, 2) and (3, 4, 2) span 4, 4 and 0, giving half extents (2, 2, 0) around (1,
    // 2, 2).
    EXPECT_EQ(node->GetBoundingBox().halfExtents, D3DXVECTOR3(2, 2, 0));

    CPPhysicData* data = node->GetPhysicData();
    ASSERT_NE(data, nullptr);
    // The record of kind 7 makes no geometry, leaving the box and the cylinder.
    ASSERT_EQ(data->GetGeometries().size(), 2u);
    const CPPhysicData::SPGeometry& box = data->GetGeometries()[0];
    EXPECT_EQ(box.type, CPPhysicData::GEOMETRY_BOX);
    // The box's z is raised by half its second size: 1 + 4 / 2 = 3, while x and y stay at 1.
    EXPECT_EQ(box.position, D3DXVECTOR3(1, 1, 3));
    // The box keeps its stored quaternion, while the cylinder's below comes back conjugated.
    EXPECT_TRUE(SameQuaternion(box.rotation, D3DXQUATERNION(0.6f, 0, 0, 0.8f)));
    const CPPhysicData::SPGeometry& cyl = data->GetGeometries()[1];
    EXPECT_EQ(cyl.type, CPPhysicData::GEOMETRY_CYLINDER);
    // The cylinder's position stays as stored, and its eleventh float, 1.5, becomes the diameter.
    EXPECT_EQ(cyl.position, D3DXVECTOR3(4, 5, 6));
    EXPECT_TRUE(SameQuaternion(cyl.rotation, D3DXQUATERNION(0, 0, -0.6f, 0.8f)));
    EXPECT_EQ(cyl.diameter, 1.5f);

    // One part box, for the box geometry: half extents (1, 3, 2), turned by
    // the conjugate and moved to (1, 1, 3).
    ASSERT_EQ(node->PartBoxes().size(), 1u);
    const CPOrientedBox& part = node->PartBoxes()[0];
    // Sizes (2, 4, 6) halve to (1, 2, 3) with the last two swapped, giving (1, 3, 2).
    EXPECT_EQ(part.halfExtents, D3DXVECTOR3(1, 3, 2));
    const D3DXQUATERNION conjugate(-0.6f, 0, 0, 0.8f);
    D3DXMATRIX expected, move;
    D3DXMatrixRotationQuaternion(&expected, &conjugate);
    D3DXMatrixTranslation(&move, 1, 1, 3);
    // D3DX matrices take row vectors, so rotation times translation turns the box first and then
    // moves it.
    expected = expected * move;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(part.localMatrix.m[r][c], expected.m[r][c], 1e-6f) << r << c;

    // An identity placement stays the identity; a node without vertices
    // gets a zero box at the origin.
    kvdata::MeshNode empty;
    empty.name = "empty";
    SmartPtr<CPGameObject> plain = ReadNode(kvdata::MeshNodeRecord(true, empty), true);
    ASSERT_TRUE(plain);
    // Conjugating the identity quaternion leaves it unchanged.
    EXPECT_TRUE(SameQuaternion(plain->GetOrientation(), D3DXQUATERNION(0, 0, 0, 1)));
    EXPECT_EQ(plain->GetBoundingBox().centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(plain->GetBoundingBox().halfExtents, D3DXVECTOR3(0, 0, 0));
}

TEST_F(ModelLoading, AFrameFileByteForByte)
{
    // One node "Coin": placement, physics block (sizes 1 2 3, mass 2), a
    // bounding block without mass share, the frames, one box geometry (2, 4,
    // 6) at (1, 1, 1) and one cylinder, no children.
    const std::string physics = Le32(0) + Floats({1, 2, 3}) + std::string(32, '\0') + LeFloat(2);
    // A word, sizes 9 9 9, position 0, the identity quaternion and two zero floats.
    const std::string bounds = Le32(0) + Floats({9, 9, 9, 0, 0, 0, 0, 0, 0, 1, 0, 0});
    const std::string box = Le32(0) + Floats({2, 4, 6, 1, 1, 1, 0, 0, 0, 1, 0, 1});
    // The two geometry records differ only in their last two floats.
    const std::string cylinder = Le32(1) + Floats({2, 4, 6, 1, 1, 1, 0, 0, 0, 1, 1, 1});
    // A first word and a node count of 1, then the node. It holds the name, 28 zero bytes of
    // placement (seven floats), physics, bounds, frames, two geometries and no children.
    const std::string bytes = Le32(0) + Le32(1) + NameField("Coin") + std::string(28, '\0') + physics + bounds +
                              GrowingFrames() + Le32(2) + box + cylinder + Le32(0);
    Mesh("coin.frm", bytes);
    // "anim;" marks a frame-animated model; each "name,file" pair after it is one animation, and
    // here the only one, spin, is current.
    Mesh("coin.rdf", "model=anim;spin,coin.frm\nscale=0.5\nspeed=2\n");

    SmartPtr<CPGameObject> root = Load("coin.rdf");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetName(), "coin");
    EXPECT_EQ(root->GetRenderKind(), RENDERKIND_ANIMATED);
    CPAnimatedObject* animated = root->GetAnimatedObject();
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->GetScale(), 0.5f);
    EXPECT_EQ(animated->GetSpeed(), 2.0f);
    EXPECT_EQ(animated->GetRenderMode(), RENDERMODE_ANIMATED);
    EXPECT_EQ(animated->GetCurrentAnimationName(), "spin");
    SmartPtr<CPAnimation> spin = animated->FindAnimation("spin");
    ASSERT_TRUE(spin);
    // Animations are named by the node, "&" and the frame file.
    EXPECT_EQ(spin->GetName(), "coin&coin.frm");
    EXPECT_EQ(spin->GetFrameCount(), 8);
    EXPECT_FLOAT_EQ(spin->GetFrameDuration(), 0.1f);
    // A mass above 0 gives physics; no share in the bounding block gives
    // the frames' box.
    EXPECT_NE(root->GetPhysicData(), nullptr);
    EXPECT_EQ(root->GetBoundingBox().centre, spin->GetBoxCentre());
    // The box's update keeps a least size.
    EXPECT_NEAR(root->GetBoundingBox().halfExtents.x, spin->GetBoxHalfExtents().x, 1e-3f);
    EXPECT_NEAR(root->GetBoundingBox().halfExtents.y, spin->GetBoxHalfExtents().y, 1e-3f);
    EXPECT_NEAR(root->GetBoundingBox().halfExtents.z, spin->GetBoxHalfExtents().z, 1e-3f);
    ASSERT_EQ(root->PartBoxes().size(), 1u);
    // Only the box geometry gives a part box: (1, 3, 2) times the scale 0.5 is (0.5, 1.5, 1), and
    // its x offset is 1 × 0.5.
    EXPECT_EQ(root->PartBoxes()[0].halfExtents, D3DXVECTOR3(0.5f, 1.5f, 1.0f));
    EXPECT_EQ(root->PartBoxes()[0].localMatrix._41, 0.5f);
    EXPECT_EQ(root->PartBoxes()[0].localMatrix._43, 1.5f); // (4 / 2 + 1) * 0.5
    // Without lod entries the list holds a single level.
    EXPECT_EQ(root->GetLevelsOfDetail().size(), 1u);
}

TEST_F(ModelLoading, TheMeshStreamRecordsOfTheWriterMatchTheLiteralOnes)
{
    kvdata::MeshNode node;
    node.name = "LAND";
    node.vertices = {Vertex(0, 0, 0)};
    node.indices = {0};
    node.partBoxes = {{{1, 2, 3}, {4, 5, 6}}};
    std::string box = Floats({1, 2, 3}) + Le32(0) + Floats({4, 5, 6}) + std::string(68, '\0');
    SPVertex v = Vertex(0, 0, 0);
    std::string vertex(48, '\0');
    std::memcpy(vertex.data(), &v, 48);
    // The writer copies SPVertex's 48 bytes as they lie in memory and pads the box with zeros,
    // where the literal stream of APlainMeshStreamByteForByte used 0x7F. Each index takes two
    // bytes.
    EXPECT_EQ(kvdata::MeshNodeRecord(false, node),
              Le32(0) + NameField("LAND") + Le32(1) + vertex + Le32(1) + std::string(2, '\0') + Le32(1) + box + Le32(0));
}

// ---------------------------------------------------------------------------
// Descriptions

TEST_F(ModelLoading, NodeCountsNamesAndThePropertyLookup)
{
    Mesh("zero.msh", kvdata::MeshStream(false, {}));
    Mesh("zero.rdf", "mesh=zero.msh\n");
    Mesh("two.msh", kvdata::MeshStream(false, {Square("a"), Square("b")}));
    Mesh("two.rdf", "mesh=two.msh\n");
    // A node count of -3 followed by a single record.
    Mesh("negative.msh", Le32(0) + Le32(-3) + kvdata::MeshNodeRecord(false, Square("a")));
    Mesh("negative.rdf", "mesh=negative.msh\n");

    SmartPtr<CPGameObject> zero = Load("zero.rdf");
    ASSERT_TRUE(zero);
    // With no nodes, the root is an empty object named after the description.
    EXPECT_EQ(zero->GetName(), "zero.rdf");
    EXPECT_EQ(zero->GetRenderKind(), RENDERKIND_NONE);
    EXPECT_TRUE(zero->GetChildren().empty());
    SmartPtr<CPGameObject> two = Load("two.rdf");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->GetName(), "two.rdf");
    // Two top-level nodes get a root named after the description, holding both as children.
    ASSERT_EQ(two->GetChildren().size(), 2u);
    EXPECT_EQ(two->GetChildren()[1]->GetName(), "b");
    SmartPtr<CPGameObject> negative = Load("negative.rdf");
    ASSERT_TRUE(negative);
    // A negative count reads as no nodes, yet a root is still made.
    EXPECT_TRUE(negative->GetChildren().empty());

    PropertySets sets;
    sets["door"]["param"] = "door";
    sets["door2"]["param"] = "door2";
    sets["wheel"]["param"] = "wheel";
    const struct {
        const char* node;
        const char* found;
    } cases[] = {{"door", "door"},       {"door2", "door2"},     {"door_2", "door"},  {"door3", "door"},
                 {"wheel1", "wheel"},    {"wheel_01", "wheel"},  {"wheel_2_1", "wheel"}, {"gate7", ""}};
    // The cases show the lookup order: the exact node name first, then the name with its trailing
    // digits and underscores removed. "door3" finds "door" because no "door3" set exists.
    for (const auto& c : cases)
        EXPECT_EQ(CPRenderObjectLoader::FindPropertySet(sets, c.node)["param"], c.found) << c.node;
    // A name with no match gets a new empty set under its own full name, not the stripped one.
    EXPECT_TRUE(sets.count("gate7")); // created empty
}

TEST_F(ModelLoading, KeysEntriesAndTheirAttachmentInAMeshModel)
{
    kvdata::MeshNode body = Square("body");
    body.children = {Square("wheel_1"), Square("Wheel2"), Square("door")};
    body.children[2].children = {Square("handle")};
    Mesh("car.msh", kvdata::MeshStream(false, {body}));
    // Keys match without regard to case, and lines starting with "//" are skipped. Sprite fields
    // are name, position, size, parent, facing and cone. Light fields are name, parent, a third
    // field, position, colour, linear attenuation and range.
    Mesh("car.rdf", "// a car\n"
                    "Model = car.msh\n"
                    "SPRITE=Glow,1,2,3,0.5,wheel_1,1,0,0,0.5\n"
                    "sprite=lost,0,0,0,1,nowhere\n"
                    "sprite=top,4,0,0,1,\n"
                    "light=lamp,body,x,1,2,3,0.5,0.25,1,0.1,7\n"
                    "light=orphan,nowhere,x,0,0,0,1,1,1,0,1\n"
                    "light=inner,handle,x,0,0,0,1,1,1,0,1\n"
                    "linekeypoint=1,2,3\n"
                    "linecolor=ff00ff\n"
                    "visible=0\n" // before any section: ignored
                    "description=Car.XML\n"
                    "[WHEEL]\n"
                    "Visible=0\n"
                    "param=Hello \"World\"\n"
                    "[door]\n"
                    "collision=0\n"
                    "flametype=3\n"
                    "[wheel]\n"
                    "param=later\n"
                    "[glow]\n"
                    "visible=0\n");

    SmartPtr<CPGameObject> root = Load("car.rdf");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetName(), "body");
    EXPECT_TRUE(root->IsVisible());
    EXPECT_EQ(root->GetDescriptionName(), "car.xml");
    // "Wheel2" is found as "wheel2" since names are lowercased, and both wheels take the [WHEEL]
    // section through the property lookup.
    SmartPtr<CPGameObject> wheel1 = root->GetChild("wheel_1"), wheel2 = root->GetChild("wheel2");
    ASSERT_TRUE(wheel1 && wheel2);
    EXPECT_FALSE(wheel1->IsVisible());
    EXPECT_FALSE(wheel2->IsVisible());
    // The second [wheel] section merges into the first: its param replaces the earlier one, while
    // the first section's visible=0 still holds.
    EXPECT_EQ(wheel1->GetParam(), "later");
    SmartPtr<CPGameObject> door = root->GetChild("door");
    ASSERT_TRUE(door);
    EXPECT_FALSE(door->IsCollidable());
    EXPECT_EQ(door->GetFlameType(), 3);
    // The root shows the defaults: collidable, flame type -1.
    EXPECT_TRUE(root->IsCollidable());
    EXPECT_EQ(root->GetFlameType(), -1);

    // The sprite: under its parent, placed, facing, no box, not tree-drawn,
    // no shadow, and its own section applied.
    SmartPtr<CPGameObject> glow = wheel1->GetChild("glow");
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->GetRenderKind(), RENDERKIND_SPRITE);
    EXPECT_EQ(glow->GetPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(glow->GetSprite()->GetSpriteSize(), 0.5f);
    EXPECT_EQ(glow->GetSprite()->GetFacing(), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(glow->GetSprite()->GetCone(), 0.5f);
    EXPECT_EQ(glow->GetSprite()->GetOwner(), glow.Get());
    EXPECT_EQ(glow->GetBoundingBox().halfExtents, D3DXVECTOR3(0, 0, 0));
    EXPECT_FALSE(glow->IsTreeDrawn());
    EXPECT_FALSE(glow->HasShadow());
    EXPECT_FALSE(glow->IsVisible());
    // Sprites of a mesh model fall back to the root; an empty tenth field
    // keeps the default facing.
    ASSERT_TRUE(root->GetChild("lost"));
    ASSERT_TRUE(root->GetChild("top"));
    // With its parent field empty and no facing fields, "top" sits under the root with cone 0.
    EXPECT_EQ(root->GetChild("top")->GetSprite()->GetCone(), 0.0f);

    // Lights: the point-light record, the range as the box, under the root
    // by the root's name or under the object found; unattached otherwise.
    SmartPtr<CPGameObject> lamp = root->GetChild("lamp");
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->GetRenderKind(), RENDERKIND_LIGHT);
    EXPECT_EQ(lamp->GetPosition(), D3DXVECTOR3(1, 2, 3));
    const plat::D3DLIGHT9& light = lamp->GetLight()->Light();
    // The colour triple fills diffuse, specular and ambient alike; the tenth field goes to the
    // linear attenuation and the last to the range.
    EXPECT_EQ(light.Type, plat::D3DLIGHT_POINT);
    for (const plat::D3DCOLORVALUE& c : {light.Diffuse, light.Specular, light.Ambient}) {
        EXPECT_EQ(c.r, 0.5f);
        EXPECT_EQ(c.g, 0.25f);
        EXPECT_EQ(c.b, 1.0f);
    }
    EXPECT_EQ(light.Range, 7.0f);
    EXPECT_EQ(light.Attenuation0, 0.0f);
    EXPECT_EQ(light.Attenuation1, 0.1f);
    EXPECT_EQ(light.Attenuation2, 0.0f);
    // The range 7 serves as the half extent in every axis.
    EXPECT_EQ(lamp->GetBoundingBox().halfExtents, D3DXVECTOR3(7, 7, 7));
    EXPECT_FALSE(lamp->HasShadow());
    // A parent found deeper in the tree takes the light; a parent that is not found leaves the
    // light out of the tree.
    EXPECT_TRUE(door->GetChild("handle")->GetChild("inner"));
    EXPECT_FALSE(root->FindByName("orphan"));

    ASSERT_EQ(root->GetLevelsOfDetail().size(), 1u);
    EXPECT_EQ(root->GetLevelsOfDetail()[0].object, root.Get());
    // The one level is the model's own root and is not marked as a reference.
    EXPECT_FALSE(root->GetLevelsOfDetail()[0].reference);
}

TEST_F(ModelLoading, GroupAndFrameAnimatedModelsAttachTheirSpritesByTheirOwnRules)
{
    // "model=empty" names no stream, so the root is a group named "empty". Its sprite fields are
    // read as in a mesh model, and its lod entry leaves the list empty.
    Mesh("group.rdf", "model=empty\n"
                      "sprite=a,0,0,1,2,\n"
                      "sprite=b,0,0,0,1,a,0,0,1,-0.5\n"
                      "sprite=c,0,0,0,1,nowhere\n"
                      "light=l,empty,x,0,0,0,1,1,1,0,1\n"
                      "lod=null,100\n");
    SmartPtr<CPGameObject> group = Load("group.rdf");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetName(), "empty");
    EXPECT_EQ(group->GetRenderKind(), RENDERKIND_NONE);
    // Only the sprites a and c become the root's children; the light naming "empty" is not among
    // them.
    ASSERT_EQ(group->GetChildren().size(), 2u);
    SmartPtr<CPGameObject> a = group->GetChild("a");
    ASSERT_TRUE(a && a->GetChild("b") && group->GetChild("c"));
    // In a group, a sprite's size is its half extent in all three axes, and the sprite stays
    // tree-drawn, unlike the mesh model's glow.
    EXPECT_EQ(a->GetBoundingBox().halfExtents, D3DXVECTOR3(2, 2, 2));
    EXPECT_TRUE(a->IsTreeDrawn());
    // A negative cone is kept as given.
    EXPECT_EQ(a->GetChild("b")->GetSprite()->GetCone(), -0.5f);
    EXPECT_TRUE(group->GetLevelsOfDetail().empty());

    kvdata::AnimatedNode coin;
    coin.name = "coin";
    coin.frameData = GrowingFrames(2);
    coin.children = {{"edge", {}, 0, {}, GrowingFrames(2), {}, {}}};
    Mesh("coin.frm", kvdata::FrameFile(coin));
    Mesh("coin.rdf", "model=anim;spin,coin.frm\n"
                     "sprite=s1,0,0,0,3,edge,1,0,0,0.5\n"
                     "sprite=s2,0,0,0,1,\n"
                     "sprite=s3,0,0,0,1,nowhere\n"
                     "light=l,coin,x,0,0,0,1,1,1,0,1\n"
                     "psystem=p,coin,0,0,0,1,fire\n");
    SmartPtr<CPGameObject> animated = Load("coin.rdf");
    ASSERT_TRUE(animated);
    SmartPtr<CPGameObject> s1 = animated->FindByName("s1");
    ASSERT_TRUE(s1);
    // In a frame-animated model the sprite goes under the named child. It takes its size as its
    // box, ignores the facing and cone fields, and leaves tree drawing off.
    EXPECT_EQ(s1->GetParent(), animated->GetChild("edge").Get());
    EXPECT_EQ(s1->GetBoundingBox().halfExtents, D3DXVECTOR3(3, 3, 3));
    EXPECT_EQ(s1->GetSprite()->GetCone(), 0.0f); // six fields only
    EXPECT_FALSE(s1->IsTreeDrawn());
    // An empty parent falls back to the root. An unknown parent drops the sprite, and light and
    // particle entries are not attached at all.
    EXPECT_TRUE(animated->GetChild("s2"));
    EXPECT_FALSE(animated->FindByName("s3"));
    EXPECT_FALSE(animated->FindByName("l"));
    EXPECT_FALSE(animated->FindByName("p"));
}

TEST_F(ModelLoading, FallbacksAndLevelsOfDetail)
{
    Mesh("wrong.msh", kvdata::MeshStream(false, {Square("wrong")}));
    Mesh("wrong.rdf", "mesh=wrong.msh\n");
    Mesh("low.msh", kvdata::MeshStream(false, {Square("low")}));
    Mesh("low.rdf", "mesh=low.msh\n");
    Mesh("high.rdf", "mesh=low.msh\nlod=low.rdf,50\nlod=NULL,400\nlod=missing.rdf,600\n");
    Mesh("self.rdf", "mesh=low.msh\nlod=self.rdf,10\n");
    Mesh("a.rdf", "mesh=low.msh\nlod=b.rdf,10\n");
    Mesh("b.rdf", "mesh=low.msh\nlod=a.rdf,20\n");
    Mesh("noequals.rdf", "low.msh\n");
    m_dir.Write("Data/outside.rdf", "mesh=low.msh\n");

    // Missing names, paths leading out of the meshes folder with either separator, and the empty
    // name all load wrong.rdf instead.
    for (const char* name : {"missing.rdf", "..\\outside.rdf", "../outside.rdf", ""}) {
        SmartPtr<CPGameObject> fallback = Load(name);
        ASSERT_TRUE(fallback) << name;
        EXPECT_EQ(fallback->GetName(), "wrong") << name;
    }
    // A line without "=" gives no model and no fallback.
    EXPECT_FALSE(Load("noequals.rdf"));

    SmartPtr<CPGameObject> high = Load("high.rdf");
    ASSERT_TRUE(high);
    const auto& lods = high->GetLevelsOfDetail();
    // Level 0 is the model itself, then one level for each lod entry in order.
    ASSERT_EQ(lods.size(), 4u);
    ASSERT_NE(lods[1].object, nullptr);
    EXPECT_EQ(lods[1].object->GetName(), "low");
    EXPECT_EQ(lods[1].distance, 50);
    // "NULL" makes an empty level at its distance.
    EXPECT_EQ(lods[2].object, nullptr);
    EXPECT_EQ(lods[2].distance, 400);
    ASSERT_NE(lods[3].object, nullptr); // a missing level is the stand-in model
    EXPECT_EQ(lods[3].object->GetName(), "wrong");
    // Each load reads its levels anew instead of sharing them.
    EXPECT_NE(Load("high.rdf")->GetLevelsOfDetail()[1].object, lods[1].object); // loaded anew

    // A description that names itself, or a cycle, ends in an empty level.
    SmartPtr<CPGameObject> self = Load("self.rdf");
    ASSERT_TRUE(self);
    ASSERT_EQ(self->GetLevelsOfDetail().size(), 2u);
    // A description reached again from within its own levels ends in an empty level. In the cycle
    // a → b → a, the inner a is empty.
    EXPECT_EQ(self->GetLevelsOfDetail()[1].object, nullptr);
    SmartPtr<CPGameObject> a = Load("a.rdf");
    ASSERT_TRUE(a);
    CPGameObject* b = a->GetLevelsOfDetail()[1].object;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetLevelsOfDetail().size(), 2u);
    EXPECT_EQ(b->GetLevelsOfDetail()[1].object, nullptr);

    // Without the stand-in there is nothing.
    std::filesystem::remove(m_dir.Path() / "Data/Meshes/wrong.rdf");
    // With wrong.rdf gone, neither a missing name nor the fallback's own name gives a model.
    EXPECT_FALSE(Load("missing.rdf"));
    EXPECT_FALSE(Load("wrong.rdf"));
}

// The script function: the root comes with one reference the script owns;
// nothing to load gives a null address; the name and layer are required.
TEST_F(ModelLoading, TheScriptFunctionHandsTheRootToTheScript)
{
    Mesh("low.msh", kvdata::MeshStream(false, {Square("low")}));
    Mesh("low.rdf", "mesh=low.msh\n");
    // The engine functions are registered before they are put into the Lua state.
    RegisterObjectEngineFunctions();
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    // A fractional layer, 20.9, is accepted. "gone.rdf" has no file, and this test writes no
    // wrong.rdf, so that call yields no model.
    ASSERT_EQ(luaL_dostring(L, "model = LoadRenderObject('low.rdf', 20.9) none = LoadRenderObject('gone.rdf', 20)"),
              0);
    lua_getglobal(L, "model");
    auto* model = static_cast<IPMMObject*>(lua_touserdata(L, -1));
    lua_getglobal(L, "none");
    // lua_touserdata returns NULL for a nil value as well as for a null light userdata, so this
    // holds either way.
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    lua_pop(L, 2);
    auto* root = dynamic_cast<CPGameObject*>(model);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), "low");
    // The script's reference is the only one; it is dropped by hand after the state is closed.
    EXPECT_EQ(root->GetRefCount(), 1);
    // Without the layer the call raises an error, so luaL_dostring returns nonzero.
    EXPECT_NE(luaL_dostring(L, "LoadRenderObject('low.rdf')"), 0);
    lua_close(L);
    root->Release();
}

// Layers no 32-bit integer can hold (not a number, beyond either end) are
// read by the checked integer reader, as every script function reads them:
// the model still loads; a layer that is not a number at all is refused.
TEST_F(ModelLoading, TheScriptFunctionReadsAnyNumberAsALayer)
{
    Mesh("low.msh", kvdata::MeshStream(false, {Square("low")}));
    Mesh("low.rdf", "mesh=low.msh\n");
    RegisterObjectEngineFunctions();
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    // NaN, values far past either end of the 32-bit range, values one past each end, and a string
    // Lua converts to 20: each still loads the model.
    for (const char* layer : {"0/0", "1e300", "-1e300", "2147483648", "-2147483649", "'20'"}) {
        SCOPED_TRACE(layer);
        const std::string code = std::string("model = LoadRenderObject('low.rdf', ") + layer + ")";
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0);
        lua_getglobal(L, "model");
        auto* root = dynamic_cast<CPGameObject*>(static_cast<IPMMObject*>(lua_touserdata(L, -1)));
        lua_pop(L, 1);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetName(), "low");
        // Each pass releases the root it loaded.
        root->Release();
    }
    // A string that is not a number is refused with an error.
    EXPECT_NE(luaL_dostring(L, "LoadRenderObject('low.rdf', 'layer')"), 0);
    lua_close(L);
}

TEST_F(ModelLoading, StaticGeometryVertexEffectsAndPartAnimations)
{
    kvdata::MeshNode hull = Square("hull");
    // "land" and "pg" are the names that stay dynamic, "flag" and "bad" get vertex effects, and
    // "arm" has a child for the animation checks.
    hull.children = {Square("land"), Square("pg"), Square("flag"), Square("arm"), Square("bad")};
    hull.children[3].children = {Square("hand")};
    Mesh("ship.msh", kvdata::MeshStream(false, {hull}));
    // The wave file has three tracks: "ARM" in capitals, "hand", and "tail", which no node has and
    // which holds no keys.
    m_dir.Write("Data/Animations/wave.anm",
                kvdata::PartAnimationFile({{"ARM", {{1.0f, {}}}}, {"hand", {{1.0f, {}}}}, {"tail", {}}}));
    m_dir.Write("Data/Animations/spin.anm", kvdata::PartAnimationFile({{"arm", {{1.0f, {}}}}}));
    // The description and mesh names are given in mixed case; the static buffer name below is the
    // lowercased stream name followed by the node name.
    Mesh("Ship.rdf", "mesh=Ship.MSH\n"
                     "[flag]\n"
                     "vertexeffect=movingtex 0.5,0;fade 10;nonsense 1\n"
                     "[bad]\n"
                     "vertexeffect=nonsense 1\n"
                     "[hull]\n"
                     "animation=idle,wave.anm;turn,spin.anm;none,missing.anm\n");

    SmartPtr<CPGameObject> hullNode = Load("ship.rdf");
    ASSERT_TRUE(hullNode);
    // Static: render mode 1, a buffer named after the mesh and the node
    // (an empty record without a renderer), the lists freed.
    CPRenderObject* mesh = hullNode->GetMesh();
    EXPECT_EQ(mesh->GetRenderMode(), RENDERMODE_STATIC);
    // "ship.msh" followed by "hull".
    EXPECT_EQ(mesh->GetStaticBufferName(), "ship.mshhull");
    ASSERT_NE(mesh->GetStaticBuffer(), nullptr);
    // Without a renderer the buffer record exists but holds nothing. The vertex, world and index
    // lists are freed.
    EXPECT_TRUE(mesh->GetStaticBuffer()->IsEmpty());
    EXPECT_TRUE(mesh->Vertices().empty() && mesh->WorldVertices().empty() && mesh->Indices().empty());
    // Nodes named "land" and "pg" keep dynamic mode and their four vertices.
    for (const char* name : {"land", "pg"}) {
        CPRenderObject* dynamic = hullNode->GetChild(name)->GetMesh();
        EXPECT_EQ(dynamic->GetRenderMode(), RENDERMODE_DYNAMIC) << name;
        EXPECT_EQ(dynamic->Vertices().size(), 4u) << name;
    }
    // Vertex effects keep the node dynamic and out of the static tree; an
    // entry that makes no effect is skipped.
    SmartPtr<CPGameObject> flag = hullNode->GetChild("flag");
    EXPECT_EQ(flag->GetMesh()->GetRenderMode(), RENDERMODE_DYNAMIC);
    // "movingtex" and "fade" are made, and "nonsense" is dropped.
    EXPECT_EQ(flag->GetMesh()->VertexEffects().size(), 2u);
    EXPECT_TRUE(flag->GetMesh()->HasVertexEffects());
    EXPECT_FALSE(flag->IsTreeDrawn());
    SmartPtr<CPGameObject> bad = hullNode->GetChild("bad");
    EXPECT_EQ(bad->GetMesh()->GetRenderMode(), RENDERMODE_DYNAMIC);
    EXPECT_FALSE(bad->GetMesh()->HasVertexEffects());
    // A vertexeffect entry that makes nothing still leaves the node dynamic, but the node stays in
    // tree drawing.
    EXPECT_TRUE(bad->IsTreeDrawn());

    // Part animations reach every object of the tree that has a track.
    SmartPtr<CPGameObject> arm = hullNode->GetChild("arm");
    SmartPtr<CPGameObject> hand = arm->GetChild("hand");
    // Track names match nodes regardless of case: arm gets both animations, hand only idle.
    ASSERT_TRUE(arm->GetPartAnimation("idle") && arm->GetPartAnimation("turn") && hand->GetPartAnimation("idle"));
    EXPECT_EQ(arm->GetPartAnimation("idle")->GetTarget(), arm.Get());
    EXPECT_EQ(hand->GetPartAnimation("idle")->GetTarget(), hand.Get());
    EXPECT_FALSE(hand->GetPartAnimation("turn"));
    // The hull, where the animation entry sits, has no track and so no part animation.
    EXPECT_FALSE(hullNode->HasPartAnimations());
    // A missing animation file adds nothing.
    EXPECT_FALSE(arm->GetPartAnimation("none"));
}

TEST_F(ModelLoading, AFurtherFrameFileAddsItsAnimationsByChildName)
{
    // Each file holds a root "Body" with the given frame count and a bounding block of sizes 2 4 6
    // at (1, 1, 1) with a mass share of 1. It also holds one child of the given name.
    auto tree = [](int frames, const char* child) {
        kvdata::AnimatedNode root;
        root.name = "Body";
        root.frameData = GrowingFrames(frames);
        root.bounds.sizes = {2, 4, 6};
        root.bounds.position = {1, 1, 1};
        root.bounds.massShare = 1;
        root.children = {{child, {}, 0, {}, GrowingFrames(frames), {}, {}}};
        return kvdata::FrameFile(root);
    };
    Mesh("walk.frm", tree(2, "leg"));
    Mesh("run.frm", tree(3, "LEG"));
    Mesh("odd.frm", tree(4, "tail"));
    // Four animations follow "anim;": walk builds the tree, run adds to it, lost has no file, and
    // odd names a child the tree lacks. The scale is 2.
    Mesh("walker.rdf", "model=anim;walk,walk.frm;run,run.frm;lost,missing.frm;odd,odd.frm\nscale=2\n");

    SmartPtr<CPGameObject> root = Load("walker.rdf");
    ASSERT_TRUE(root);
    // The bounding block's full sizes times the scale are the half extents.
    EXPECT_EQ(root->GetBoundingBox().halfExtents, D3DXVECTOR3(4, 12, 8));
    EXPECT_EQ(root->GetBoundingBox().localMatrix._43, 6.0f); // (4 / 2 + 1) * 2
    // These files make no physic data.
    EXPECT_EQ(root->GetPhysicData(), nullptr);
    SmartPtr<CPGameObject> leg = root->GetChild("leg");
    ASSERT_TRUE(leg);
    ASSERT_TRUE(leg->GetAnimatedObject()->FindAnimation("run"));
    // "LEG" in run.frm matches the child "leg"; the animation is named by the child and the file.
    EXPECT_EQ(leg->GetAnimatedObject()->FindAnimation("run")->GetName(), "leg&run.frm");
    EXPECT_EQ(leg->GetAnimatedObject()->FindAnimation("run")->GetFrameCount(), 3);
    // A file that names a child the tree lacks stops there: the root's
    // frames of it stay.
    EXPECT_TRUE(root->GetAnimatedObject()->FindAnimation("odd"));
    EXPECT_FALSE(leg->GetAnimatedObject()->FindAnimation("odd"));
    EXPECT_FALSE(root->GetChild("tail"));

    Mesh("nothing.rdf", "model=anim;walk,missing.frm;run,..\\walk.frm\n");
    // The first animation's file is missing and the second leads out of the folder, so nothing
    // loads.
    EXPECT_FALSE(Load("nothing.rdf"));
}

// ---------------------------------------------------------------------------
// Particle-system objects

TEST_F(ModelLoading, ParticleObjectsFromTextAndFromDescriptions)
{
    // Without a particle manager the objects are built without a system.
    SmartPtr<CPGameObject> bare;
    // Text fields: name, position, interval, then emitter names.
    m_loader.CreateParticleObjectFromText(bare, "smoke, 1, 2, 3, 0.25, fire_smoke");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetName(), "smoke");
    EXPECT_EQ(bare->GetRenderKind(), RENDERKIND_NONE);
    // Without a table the object still starts active, with a 0.5 half-extent box and no shadow.
    EXPECT_TRUE(bare->IsActive());
    EXPECT_EQ(bare->GetPosition(), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(bare->GetBoundingBox().halfExtents, D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(bare->HasShadow());
    // Each active object is deactivated before it is dropped.
    bare->Deactivate();

    FakeTable table;
    // From here on, CreateParticleSystem goes to the fake; TearDown clears the instance.
    IPParticleSystemTable::SetInstance(&table);
    // A task manager exists while the systems are started and checked as running.
    CPTaskManager kernel;
    // Spaces around fields are trimmed and a quoted field keeps its comma. Absent fields leave
    // position and interval at 0, a negative interval is kept, and every field after the interval
    // is an emitter.
    const struct {
        const char* text;
        const char* name;
        D3DXVECTOR3 position;
        float interval;
        std::vector<std::string> emitters;
    } cases[] = {
        {"solo", "solo", {0, 0, 0}, 0.0f, {}},
        {" fire , 1, -2 ,3.5, 0.1, fire_flame, \"fire,smoke\" , x", "fire", {1, -2, 3.5f}, 0.1f,
         {"fire_flame", "fire,smoke", "x"}},
        {"neg,0,0,0,-1,a", "neg", {0, 0, 0}, -1.0f, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SmartPtr<CPGameObject> object;
        m_loader.CreateParticleObjectFromText(object, c.text);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->GetName(), c.name);
        EXPECT_EQ(object->GetRenderKind(), RENDERKIND_PARTICLES);
        EXPECT_EQ(object->GetPosition(), c.position);
        auto* system = static_cast<FakeSystem*>(object->GetParticleSystem());
        // The loader hands the system its object as owner.
        EXPECT_EQ(system->owner, object.Get());
        EXPECT_EQ(system->interval, c.interval);
        EXPECT_EQ(system->emitters, c.emitters);
        EXPECT_TRUE(object->IsActive());
        EXPECT_TRUE(system->IsRunning());
        object->Deactivate();
    }

    SmartPtr<CPGameObject> debris;
    // Built directly, the object is named "psystem", takes the given interval and starts inactive.
    m_loader.CreateParticleObject(debris, {"debris_smoke"}, 0.3f);
    EXPECT_EQ(debris->GetName(), "psystem");
    EXPECT_FALSE(debris->IsActive());
    EXPECT_EQ(static_cast<FakeSystem*>(debris->GetParticleSystem())->interval, 0.3f);

    // Description entries: by the root's name to the root, else to the
    // root's direct child; weather systems only with "weather" on.
    kvdata::MeshNode body = Square("body");
    body.children = {Square("chimney")};
    body.children[0].children = {Square("top")};
    Mesh("house.msh", kvdata::MeshStream(false, {body}));
    // Entries give name, parent, position, interval and emitters; "deep" names a grandchild.
    Mesh("house.rdf", "mesh=house.msh\n"
                      "psystem=smoke,chimney,1,2,3,0.2,lamp_smoke,fire_smoke\n"
                      "psystem=glow,body,0,0,0,1,a\n"
                      "psystem=deep,top,0,0,0,1,a\n"
                      "psystem=rain,body,0,0,0,1,a\n"
                      "psystem=snow2,chimney,0,0,0,1,a\n");
    for (int weather : {0, 1}) {
        SCOPED_TRACE(weather);
        g_nWeather = weather;
        // The house is loaded once with g_nWeather 0 and once with 1.
        SmartPtr<CPGameObject> house = Load("house.rdf");
        ASSERT_TRUE(house);
        SmartPtr<CPGameObject> smoke = house->GetChild("chimney")->GetChild("smoke");
        ASSERT_TRUE(smoke);
        EXPECT_EQ(smoke->GetPosition(), D3DXVECTOR3(1, 2, 3));
        // A system from a description starts inactive.
        EXPECT_FALSE(smoke->IsActive());
        auto* system = static_cast<FakeSystem*>(smoke->GetParticleSystem());
        EXPECT_EQ(system->emitters, (std::vector<std::string>{"lamp_smoke", "fire_smoke"}));
        EXPECT_FLOAT_EQ(system->interval, 0.2f);
        EXPECT_TRUE(house->GetChild("glow"));
        // A grandchild parent is not searched, so "deep" is dropped.
        EXPECT_FALSE(house->FindByName("deep"));
        EXPECT_EQ(bool(house->GetChild("rain")), weather != 0);
        // The entries named "rain" and "snow2" are attached only while g_nWeather is nonzero.
        EXPECT_EQ(bool(house->GetChild("chimney")->GetChild("snow2")), weather != 0);
    }
}

// ---------------------------------------------------------------------------
// Damaged streams

class DamagedStreams : public ModelLoading {
protected:
    enum Kind { PLAIN, PHYSICS, FRAMES };

    // Reads one node record of the kind from the bytes, as the model loader
    // does, with a vertex effect on the root; whatever comes back must be a
    // tree the engine can walk.
    SmartPtr<CPGameObject> Read(Kind kind, const std::string& bytes)
    {
        CPFile file("stream", false);
        file.SetData(std::vector<BYTE>(bytes.begin(), bytes.end()));
        PropertySets sets;
        // The vertexeffect on n1 makes the root's read take the vertex-effect path as well.
        sets["n1"]["vertexeffect"] = "fade 1";
        SmartPtr<CPGameObject> root =
            kind == PLAIN     ? m_loader.ReadMeshNode(file, sets, 20)
            : kind == PHYSICS ? m_loader.ReadPhysicsMeshNode(file, sets, 20)
                              : m_loader.ReadAnimatedNode(file, sets, 20, "play", 1.0f, 1.0f);
        // UpdateTransform walks the returned tree, so a broken tree fails here.
        if (root) root->UpdateTransform();
        return root;
    }
    static std::size_t CountNodes(CPGameObject* node)
    {
        // The node itself plus all its descendants.
        std::size_t count = 1;
        for (const auto& child : node->GetChildren())
            count += CountNodes(child.Get());
        return count;
    }
    // A small node record of each kind with one child, both with geometry.
    static std::vector<std::pair<Kind, std::string>> SmallRecords()
    {
        kvdata::MeshNode plain = Square("n1");
        // n1 gets a part box, and its child n2 has geometry too.
        plain.partBoxes = {{{0, 0, 0}, {1, 1, 1}}};
        plain.children = {Square("n2")};
        kvdata::MeshNode physics = Square("n1");
        // Two geometry records for the physics kind, one for the animated kind.
        physics.geometries = {{0, {1, 1, 1}, {0, 0, 0}, {0, 0, 0, 1}, 0, 1}, {1, {1, 2, 1}, {}, {0, 0, 0, 1}, 1, 1}};
        physics.children = {Square("n2")};
        kvdata::AnimatedNode animated;
        animated.name = "n1";
        animated.frameData = GrowingFrames(2);
        animated.geometries = {{0, {1, 1, 1}, {}, {0, 0, 0, 1}, 0, 1}};
        animated.children = {{"n2", {}, 0, {}, GrowingFrames(1), {}, {}}};
        return {{PLAIN, kvdata::MeshNodeRecord(false, plain)},
                {PHYSICS, kvdata::MeshNodeRecord(true, physics)},
                {FRAMES, kvdata::FrameFile(animated).substr(8)}};
    }
};

TEST_F(DamagedStreams, EveryTruncationEndsCleanlyKeepingWhatWasWhole)
{
    for (const auto& [kind, whole] : SmallRecords()) {
        SCOPED_TRACE(kind);
        // A whole record must read back as both nodes.
        SmartPtr<CPGameObject> full = Read(kind, whole);
        ASSERT_TRUE(full);
        ASSERT_EQ(CountNodes(full.Get()), 2u);
        for (std::size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(size);
            SmartPtr<CPGameObject> root = Read(kind, whole.substr(0, size));
            // Every shorter prefix must report the stream as ended.
            EXPECT_TRUE(m_loader.StreamEnded());
            // Once the root's own record is whole, the root stays, without
            // the child that was cut.
            if (root) {
                EXPECT_EQ(CountNodes(root.Get()), 1u);
            }
        }
        // Five bytes short leaves the child's record unfinished; the root stays, named and without
        // children.
        SmartPtr<CPGameObject> cut = Read(kind, whole.substr(0, whole.size() - 5));
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->GetName(), "n1");
        EXPECT_TRUE(cut->GetChildren().empty());
    }

    // Whole streams cut in their header, their node count or their tail.
    kvdata::MeshNode a = Square("land"), b = Square("pg");
    const std::vector<kvdata::PartTransform> transforms = {{"land", {}}, {"pg", {}}};
    // Part transforms are written after the nodes, giving the stream a tail past the node records.
    const std::string stream = kvdata::MeshStream(false, {a, b}, &transforms);
    Mesh("cut.rdf", "mesh=cut.msh\n");
    for (std::size_t size : {std::size_t(0), std::size_t(6), std::size_t(8), stream.size() - 30}) {
        SCOPED_TRACE(size);
        Mesh("cut.msh", stream.substr(0, size));
        SmartPtr<CPGameObject> root = Load("cut.rdf");
        // Cuts at 0 and 6 fall inside the 8-byte header and give no model. At 8 the count is read
        // but no node follows, leaving a root without children. 30 bytes short cuts only the tail,
        // so both nodes stay.
        if (size < 8) {
            EXPECT_FALSE(root);
        } else {
            ASSERT_TRUE(root);
            EXPECT_EQ(root->GetChildren().size(), size == 8 ? 0u : 2u);
        }
    }
}

TEST_F(DamagedStreams, CountsIndicesNamesAndNesting)
{
    // Counts larger than the data, or negative, end the read before
    // anything is sized by them.
    const std::string record = kvdata::MeshNodeRecord(false, Square("n"));
    // The vertex count follows the four-byte tag and the 260-byte name.
    const std::size_t vertexCountAt = 4 + 260;
    // A huge count, a negative one, and 5, one vertex more than the record holds, so the bytes run
    // out.
    for (std::int32_t count : {0x7FFFFFFF, -1, 5}) {
        std::string bytes = record;
        std::memcpy(bytes.data() + vertexCountAt, &count, 4);
        SCOPED_TRACE(count);
        EXPECT_FALSE(ReadNode(bytes, false));
        EXPECT_TRUE(m_loader.StreamEnded());
    }

    // An index past the vertices leaves the node without geometry; its part
    // boxes and children are still read.
    kvdata::MeshNode wild = Square("land");
    // Index 4 points past the four vertices 0 to 3.
    wild.indices[4] = 4;
    wild.partBoxes = {{{0, 0, 0}, {1, 1, 1}}};
    wild.children = {Square("pg")};
    SmartPtr<CPGameObject> node = ReadNode(kvdata::MeshNodeRecord(false, wild), false);
    ASSERT_TRUE(node);
    EXPECT_FALSE(m_loader.StreamEnded());
    EXPECT_TRUE(node->GetMesh()->Vertices().empty());
    EXPECT_TRUE(node->GetMesh()->Indices().empty());
    EXPECT_EQ(node->PartBoxes().size(), 1u);
    ASSERT_EQ(node->GetChildren().size(), 1u);
    EXPECT_EQ(node->GetChildren()[0]->GetMesh()->Vertices().size(), 4u);

    // A name field without a terminator ends with the field.
    kvdata::MeshNode named = Square("land");
    std::string bytes = kvdata::MeshNodeRecord(false, named);
    // All 260 name bytes become 'N', leaving no NUL.
    std::memset(bytes.data() + 4, 'N', 260);
    node = ReadNode(bytes, false);
    ASSERT_TRUE(node);
    // The whole field becomes the name, lowercased.
    EXPECT_EQ(node->GetName(), std::string(260, 'n'));

    // Children nested deeper than the limit end the read; the nodes above
    // stay.
    const int depth = CPRenderObjectLoader::kMaxNodeDepth + 10;
    std::string deep;
    for (int i = 0; i < depth; ++i)
        deep += Le32(0) + NameField("d") + Le32(0) + Le32(0) + Le32(0) + Le32(1);
    node = ReadNode(deep, false);
    ASSERT_TRUE(node);
    EXPECT_TRUE(m_loader.StreamEnded());
    std::size_t levels = 0;
    for (CPGameObject* n = node.Get(); n; n = n->GetChildren().empty() ? nullptr : n->GetChildren()[0].Get())
        ++levels;
    // Nodes at depth 0 through kMaxNodeDepth are kept, one per level.
    EXPECT_EQ(levels, std::size_t(CPRenderObjectLoader::kMaxNodeDepth) + 1);
}

TEST_F(DamagedStreams, RandomMutationsOfSmallStreams)
{
    // A fixed seed repeats the same mutations on every run.
    plat::SRand(20);
    for (const auto& [kind, whole] : SmallRecords()) {
        for (int round = 0; round < 400; ++round) {
            std::string bytes = whole;
            // One to four changes per round.
            const int changes = 1 + plat::Rand() % 4;
            for (int i = 0; i < changes; ++i) {
                const std::size_t at = std::size_t(plat::Rand()) % bytes.size();
                // Counts are where damage hurts: often a large or negative one.
                if (plat::Rand() % 2 == 0 && at + 4 <= bytes.size()) {
                    const std::int32_t values[] = {-1, 0x7FFFFFFF, 1000, 65535};
                    std::memcpy(bytes.data() + at, &values[plat::Rand() % 4], 4);
                } else {
                    bytes[at] = char(plat::Rand() & 0xFF);
                }
            }
            SCOPED_TRACE(round);
            // A model, or a stream reported as ended: never neither.
            SmartPtr<CPGameObject> root = Read(kind, bytes);
            // Read's UpdateTransform also walks any tree that comes back.
            EXPECT_TRUE(root || m_loader.StreamEnded());
        }
    }
}

} // namespace

// Missing files are reported on standard error under the data trace category. Each name is
// reported once, regardless of case, together with what was used instead.
TEST_F(ModelLoading, AFileOfAModelThatIsNotThereIsToldOnceWithWhatStandsIn)
{
    Mesh("wrong.msh", kvdata::MeshStream(false, {Square("wrong")}));
    Mesh("wrong.rdf", "mesh=wrong.msh\n");
    Mesh("told-whole.rdf", "mesh=wrong.msh\n");
    Mesh("told-bare.rdf", "mesh=told-gone.msh\n");
    Mesh("told-still.rdf", "model=anim;run,told-gone.frm\n");
    // Every report starts with this prefix; paths are lowercased and use backslashes.
    const std::string mark = "kirvalest data: data\\meshes\\";
    struct Case {
        const char* name;
        std::string told; // empty: nothing
    } cases[] = {
        {"told-whole.rdf", ""},
        {"told-missing.rdf",
         mark + "told-missing.rdf: needed file not found; in its place: data\\meshes\\wrong.rdf\n"},
        {"told-missing.rdf", ""}, // once
        {"TOLD-MISSING.RDF", ""},
        {"told-bare.rdf",
         mark + "told-gone.msh: needed file not found; in its place: nothing: the model of "
                "data\\meshes\\told-bare.rdf has no geometry\n"},
        {"told-still.rdf",
         mark + "told-gone.frm: needed file not found; in its place: nothing: the model has no animation \"run\"\n"},
    };
    const unsigned saved = plat::g_traceCategories;
    // Only the data category is on while stderr is captured; the saved mask is restored at the
    // end.
    plat::g_traceCategories = plat::kTraceData;
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // A description whose files all exist reports nothing.
        Load(c.name);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.told) << c.name;
    }
    // Without the stand-in there is nothing, and that is told too.
    std::filesystem::remove(m_dir.Path() / "Data/Meshes/wrong.rdf");
    ::testing::internal::CaptureStderr();
    // With wrong.rdf gone, both the missing description and the fallback are reported, and no
    // model results.
    EXPECT_FALSE(Load("told-lost.rdf"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              mark + "told-lost.rdf: needed file not found; in its place: data\\meshes\\wrong.rdf\n" + mark +
                  "wrong.rdf: needed file not found; in its place: nothing: no model is made\n");
    plat::g_traceCategories = saved;
}
