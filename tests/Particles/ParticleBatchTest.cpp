// Particle batches: moving, ageing, children and callbacks, and the quads
// they write; the manager's active list.
#include "Particles/PParticleBatch.h"
#include "ParticleTestSupport.h"
#include "Render/PPerspectiveCamera.h"
#include "World/PGameObject.h"
#include "World/PPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kvtest::Request;

namespace {

// Template lines shared by the fixture. "grid" has 4 columns and 2 rows of frames, and "keyed"
// carries two keys in alpha:red:green:blue:size form, the second with alpha 0 and size 3.
const char* const kTemplates = "p tex.tga p.fx 1 1 0 0 0\n"
                               "q tex.tga p.fx 1 1 0 0 0\n"
                               "grid tex.tga p.fx 4 2 0 0 0\n"
                               "keyed tex.tga p.fx 1 1 0 0 0 1:1:1:1:1,0:1:1:1:3\n";

// Starts the manager with kTemplates and empty text for the other three files. A test calls
// UseCamera only when it needs one, and TearDown drops the fixture's camera reference before the
// base teardown.
class ParticleBatches : public kvtest::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        ASSERT_TRUE(StartWith(kTemplates, "", "", ""));
    }

    void TearDown() override
    {
        camera = nullptr;
        ParticleFixture::TearDown();
    }

    // A camera at (0, -10, 0) looking at the origin, z up.
    void UseCamera()
    {
        camera = new CPPerspectiveCamera();
        camera->SetEye(D3DXVECTOR3(0, -10, 0));
        camera->SetTarget(D3DXVECTOR3(0, 0, 0));
        camera->SetUp(D3DXVECTOR3(0, 0, 1));
        camera->SetFieldOfView(1.0f);
        camera->SetPlanes(1, 100);
        camera->UpdateMatrices();
        // MainCamera gets the raw pointer, while the camera member holds the object for the rest
        // of the test.
        MainCamera = camera.Get();
    }

    SmartPtr<CPPerspectiveCamera> camera;
};

D3DXVECTOR3 At(const SPVertex& v)
{
    return {v.x, v.y, v.z};
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(ParticleBatches, ParticlesMoveAgeEmitTheirChildAtHalfLifeAndEnd)
{
    ParticleDesc request = Request("p", 1, {5, 0, 0});
    request.velocity = D3DXVECTOR3(0, 0, 1);
    request.acceleration = D3DXVECTOR3(0, 0, -2);
    request.growth = 1;
    // The child re-enters its own template.
    request.child = std::make_unique<ParticleDesc>(Request("p", 10, {1, 0, 0}));
    manager->EmitParticle(request);
    CPParticleBatch& batch = *Batch("p");
    ASSERT_EQ(batch.GetParticles().size(), 1u);

    // Worked step over 0.25: velocity becomes 1 − 2 × 0.25 = 0.5, then position 0.5 × 0.25 =
    // 0.125, so the updated velocity is the one that moves the particle. Size becomes 1 + 1 × 0.25
    // = 1.25 with growth 1.
    Frame(0.25f);
    const SPParticle& p = batch.GetParticles()[0];
    EXPECT_FLOAT_EQ(p.velocity.z, 0.5f);
    EXPECT_FLOAT_EQ(p.position.z, 0.125f);
    EXPECT_FLOAT_EQ(p.size, 1.25f);
    EXPECT_FLOAT_EQ(p.age, 0.25f);
    Frame(0.25f);
    Frame(0.25f); // age 0.5 is not past half
    EXPECT_EQ(batch.GetParticles().size(), 1u);
    Frame(0.25f); // age 0.75: the child, visited in the same walk
    ASSERT_EQ(batch.GetParticles().size(), 2u);
    const SPParticle& child = batch.GetParticles()[1];
    // The child starts at the parent's position plus its own offset (1, 0, 0), and has already
    // aged 0.25 within the frame that made it.
    ExpectNear(child.position, batch.GetParticles()[0].position + D3DXVECTOR3(1, 0, 0));
    EXPECT_FLOAT_EQ(child.age, 0.25f);
    // The parent's child request is used up by the emission, so it fires only once.
    EXPECT_FALSE(batch.GetParticles()[0].child);
    Frame(0.25f); // age 1 is not past the lifetime
    EXPECT_EQ(batch.GetParticles().size(), 2u);
    Frame(0.25f);
    // At age 1.25 the parent is gone, and the survivor is the child with lifetime 10.
    ASSERT_EQ(batch.GetParticles().size(), 1u);
    EXPECT_FLOAT_EQ(batch.GetParticles()[0].lifetime, 10);

    // Time standing still: nothing moves or ages.
    const SPParticle before = batch.GetParticles()[0];
    // A zero step, followed by a fill, must leave age and position exactly as they were.
    Frame(0);
    kvtest::Fill(batch);
    EXPECT_EQ(batch.GetParticles()[0].age, before.age);
    EXPECT_EQ(batch.GetParticles()[0].position, before.position);
}

TEST_F(ParticleBatches, TheActiveListHoldsTheLiveBatchesInOrder)
{
    // Batches join the active list in the order of their first emission, q before p. A request
    // naming no template adds nothing.
    manager->EmitParticle(Request("q", 0.5f));
    manager->EmitParticle(Request("p", 1));
    manager->EmitParticle(Request("q", 1));
    manager->EmitParticle(Request("nothing", 1));
    ASSERT_EQ(manager->GetActiveBatches().size(), 2u);
    EXPECT_EQ(manager->GetActiveBatches()[0].Get(), Batch("q"));
    EXPECT_EQ(manager->GetActiveBatches()[1].Get(), Batch("p"));

    // A request is copied: its child chain and callback object stay the
    // caller's.
    ParticleDesc request = Request("p", 1);
    request.child = std::make_unique<ParticleDesc>(Request("q", 1));
    manager->EmitParticle(request);
    request.child->name = "changed";
    EXPECT_EQ(Batch("p")->GetParticles().back().child->name, "q");

    // Over frames of 0.6 the lifetimes of 0.5 and 1 run out. After three frames only q still holds
    // a particle; after five every batch has emptied, left the list and reports not live.
    Frame(0.6f);
    Frame(0.6f);
    Frame(0.6f);
    ASSERT_EQ(manager->GetActiveBatches().size(), 1u); // q's child lives on
    EXPECT_EQ(manager->GetActiveBatches()[0].Get(), Batch("q"));
    Frame(0.6f);
    Frame(0.6f);
    EXPECT_TRUE(manager->GetActiveBatches().empty());
    EXPECT_FALSE(Batch("q")->IsLive());

    manager->EmitParticle(Request("p", 1));
    manager->EmitParticle(Request("q", 1));
    // ClearAll empties the list and every batch, and a later emission puts its batch back on the
    // list.
    manager->ClearAll();
    EXPECT_TRUE(manager->GetActiveBatches().empty());
    EXPECT_TRUE(Batch("p")->GetParticles().empty());
    EXPECT_FALSE(Batch("p")->IsLive());
    manager->EmitParticle(Request("p", 1));
    EXPECT_EQ(manager->GetActiveBatches().size(), 1u);
}

TEST_F(ParticleBatches, LongChainsAreCopiedAndFreedLinkByLink)
{
    // A chain of 200000 linked requests with lifetimes 1 to 200000 is long enough to exercise
    // copying and freeing link by link. The copy must keep every link and the last lifetime.
    ParticleDesc request = Request("p", 1);
    ParticleDesc* tail = &request;
    for (int i = 2; i <= 200000; ++i) {
        tail->child = std::make_unique<ParticleDesc>();
        tail = tail->child.get();
        tail->lifetime = float(i);
    }
    const ParticleDesc copy = request;
    int length = 0;
    float last = 0;
    for (const ParticleDesc* link = &copy; link; link = link->child.get(), ++length)
        last = link->lifetime;
    EXPECT_EQ(length, 200000);
    EXPECT_EQ(last, 200000);
    // A link of its own chain assigned to a request.
    ParticleDesc* third = request.child->child.get();
    third->child->child.reset();
    // third belongs to request's own chain, so the assignment has to take its copy before the old
    // chain is freed. After the reset that chain is 3 → 4, which request now holds.
    request = *third;
    EXPECT_EQ(request.lifetime, 3);
    EXPECT_EQ(request.child->lifetime, 4);
    EXPECT_FALSE(request.child->child);
}

// Callback object for these tests. seen collects each position the callback is shown, and
// emitEvery makes the callback emit that many particles into p during the walk.
struct Recorder : IPMMObject {
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "Recorder"; }
    std::vector<D3DXVECTOR3> seen;
    int emitEvery = 0;
};

void Record(IPMMObject* object, SPParticle& particle)
{
    auto* recorder = static_cast<Recorder*>(object);
    // The first two points of the record: the position and the previous one.
    const float* points = &particle.position.x;
    recorder->seen.emplace_back(points[0], points[1], points[2]);
    // Reading six floats from position onward checks that previousPosition directly follows
    // position in the record.
    EXPECT_EQ(D3DXVECTOR3(points[3], points[4], points[5]), particle.previousPosition);
    // The second call pushes the age far past any lifetime, so the next update removes the
    // particle.
    if (recorder->seen.size() == 2) particle.age = 1000;
    // Emissions into the walked batch while the callback holds the record.
    if (recorder->emitEvery)
        for (int i = 0; i < recorder->emitEvery; ++i)
            CPParticlesManager::GetInstance()->EmitParticle(kvtest::Request("p", 5));
}

TEST_F(ParticleBatches, CallbacksSeeTheLiveRecordAndMayEndIt)
{
    SmartPtr<Recorder> recorder = new Recorder;
    recorder->emitEvery = 40; // enough to move the list
    ParticleDesc request = Request("p", 10, {1, 2, 3});
    request.velocity = D3DXVECTOR3(1, 0, 0);
    request.callback = Record;
    request.callbackObject = recorder;
    manager->EmitParticle(request);
    // Clearing the request's object after emitting shows that the particle keeps its own reference
    // to the recorder.
    request.callbackObject = nullptr;

    Frame(0.5f);
    ASSERT_EQ(recorder->seen.size(), 1u);
    // Position (1, 2, 3) moved by velocity (1, 0, 0) × 0.5 gives (1.5, 2, 3). The batch holds the
    // original plus the 40 emitted from inside the callback, 41 in all.
    ExpectNear(recorder->seen[0], D3DXVECTOR3(1.5f, 2, 3));
    EXPECT_EQ(Batch("p")->GetParticles().size(), 41u);
    Frame(0.5f); // the callback sets the age to 1000
    EXPECT_EQ(recorder->seen.size(), 2u);
    Frame(0.5f); // and the particle is gone
    EXPECT_EQ(recorder->seen.size(), 2u);
    // The third frame removes the aged particle without calling its callback, leaving the 2 × 40
    // plain emissions, none of which carries a callback.
    EXPECT_EQ(Batch("p")->GetParticles().size(), 80u);
    for (const SPParticle& p : Batch("p")->GetParticles())
        EXPECT_EQ(p.callback, nullptr);
}

// Expected colour and half-edge for each case. Fade gives alpha 0x80 at age 0.5 of 1, in line with
// 1 − age / lifetime. Keys at age 1 of 2 give alpha 0x7F and a size midway between 1 and 3, a
// half-edge of 2. With no lifetime, both fade and keys give their end state.
TEST_F(ParticleBatches, ColourFromFadeOrKeys)
{
    struct Case {
        const char* what;
        const char* name;
        bool fade;
        float lifetime, age;
        DWORD colour;
        float halfEdge;
    } cases[] = {
        {"no fade", "p", false, 1, 0.5f, 0xFFFFFFFF, 1},
        {"fade at birth", "p", true, 1, 0, 0xFFFFFFFF, 1},
        {"fade at half", "p", true, 1, 0.5f, 0x80FFFFFF, 1},
        {"fade at the end", "p", true, 1, 1, 0x00FFFFFF, 1},
        {"fade without a lifetime", "p", true, 0, 0, 0x00FFFFFF, 1},
        {"first key", "keyed", false, 2, 0, 0xFFFFFFFF, 1},
        {"between the keys", "keyed", false, 2, 1, 0x7FFFFFFF, 2},
        {"last key", "keyed", false, 2, 2, 0x00FFFFFF, 3},
        {"keys without a lifetime", "keyed", false, 0, 0, 0x00FFFFFF, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        ParticleDesc request = Request(c.name, c.lifetime);
        request.fade = c.fade;
        manager->EmitParticle(request);
        CPParticleBatch& batch = *Batch(c.name);
        // Setting age directly skips the update, so only the fill derives colour and size from it.
        batch.Particles()[0].age = c.age;
        const kvtest::Filled quad = kvtest::Fill(batch);
        ASSERT_EQ(quad.vertices.size(), 4u);
        for (const SPVertex& v : quad.vertices)
            EXPECT_EQ(v.diffuse, c.colour);
        // Without a camera: the identity orientation, corners in x and y.
        ExpectNear(At(quad.vertices[0]), D3DXVECTOR3(-c.halfEdge, -c.halfEdge, 0));
        ExpectNear(At(quad.vertices[2]), D3DXVECTOR3(c.halfEdge, c.halfEdge, 0));
    }
    // Drawing adds the growth once more.
    manager->ClearAll();
    // Growth 0.5 at age 2 adds 1 at drawing time, taking the half-edge from 1 to 2 although no
    // update ran.
    ParticleDesc request = Request("p", 4);
    request.growth = 0.5f;
    manager->EmitParticle(request);
    Batch("p")->Particles()[0].age = 2;
    EXPECT_FLOAT_EQ(kvtest::Fill(*Batch("p")).vertices[1].x, 2);
}

TEST_F(ParticleBatches, FramesFollowTheAge)
{
    struct Case {
        float lifetime, age;
        float left, top;
    } cases[] = {
        {2, 1.3f, 0.25f, 0.5f}, // frame rate 4: frame 5
        {2, 0, 0, 0},
        {2, 2.1f, 0, 0},        // frame 8 wraps to 0
        {0, 0, 0, 0},           // no lifetime: frame 0
        {0, 5, 0, 0},
        {-1, 1, 0, 0},          // a negative rate stays in the table
    };
    // Frame rate is frames / lifetime, 8 / 2 = 4. Age 1.3 gives frame 5, at column 5 % 4 = 1 (left
    // 0.25) and row 5 / 4 = 1 (top 0.5). Age 2.1 gives 8.4, frame 8, which wraps to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lifetime << " " << c.age);
        manager->ClearAll();
        manager->EmitParticle(Request("grid", c.lifetime));
        Batch("grid")->Particles()[0].age = c.age;
        const kvtest::Filled quad = kvtest::Fill(*Batch("grid"));
        EXPECT_FLOAT_EQ(quad.vertices[0].u0, c.left);
        EXPECT_FLOAT_EQ(quad.vertices[0].v0, c.top);
        EXPECT_FLOAT_EQ(quad.vertices[2].u0, c.left + 0.25f);
        EXPECT_FLOAT_EQ(quad.vertices[2].v0, c.top + 0.5f);
    }
    // A NaN age gives frame 0, and a negative input still lands within the eight frames.
    EXPECT_EQ(CPParticleBatch::FrameAt(std::numeric_limits<float>::quiet_NaN(), 1, 8), 0);
    EXPECT_EQ(CPParticleBatch::FrameAt(-4, 1.3f, 8), 3);
}

TEST_F(ParticleBatches, QuadsFaceTheCameraNewestFirst)
{
    // right and up are the first two rows of the inverse view, the camera's axes in world space.
    UseCamera();
    const D3DXMATRIX& inverse = camera->GetInverseView();
    const D3DXVECTOR3 right(inverse._11, inverse._12, inverse._13), up(inverse._21, inverse._22, inverse._23);
    manager->EmitParticle(Request("p", 1, {0, 0, 0}));
    ParticleDesc rolled = Request("p", 1, {3, 0, 0});
    rolled.roll = 1.5707964f;
    manager->EmitParticle(rolled);

    // Fill numbers vertices from base 100, and the older, unrolled particle at the origin fills
    // vertices 4 to 7.
    const kvtest::Filled out = kvtest::Fill(*Batch("p"), 100);
    ASSERT_EQ(out.vertices.size(), 8u);
    // The rolled one is newest: a quarter turn puts its right where up was.
    const D3DXVECTOR3 p(3, 0, 0);
    ExpectNear(At(out.vertices[0]), p - up + right);
    ExpectNear(At(out.vertices[1]), p + up + right);
    ExpectNear(At(out.vertices[4]), -right - up);
    ExpectNear(At(out.vertices[5]), right - up);
    ExpectNear(At(out.vertices[6]), right + up);
    // Corner 1 of a quad carries texture coordinates (1, 0), a zero normal and no specular.
    EXPECT_EQ(out.vertices[5].u0, 1);
    EXPECT_EQ(out.vertices[5].v0, 0);
    EXPECT_EQ(out.vertices[5].nx, 0);
    EXPECT_EQ(out.vertices[5].specular, 0u);
    // Each quad is two triangles, (0, 2, 1) and (0, 3, 2), offset by the base plus four vertices
    // per quad.
    EXPECT_EQ(out.indices, (std::vector<SPIndex>{100, 102, 101, 100, 103, 102, 104, 106, 105, 104, 107, 106}));
}

TEST_F(ParticleBatches, StreaksStretchAlongTheirMotion)
{
    UseCamera();
    ParticleDesc request = Request("p", 10, {0, 0, 0});
    request.streak = true;
    request.size = 0.1f;
    request.velocity = D3DXVECTOR3(2, 0, 0);
    manager->EmitParticle(request);
    // Not moved since its last drawing: a quad of no area at its position.
    kvtest::Filled out = kvtest::Fill(*Batch("p"));
    for (const SPVertex& v : out.vertices)
        ExpectNear(At(v), D3DXVECTOR3(0, 0, 0));

    // After 0.5 at speed 2 the head sits at x = 1.
    Frame(0.5f);
    out = kvtest::Fill(*Batch("p"));
    // Tail along the motion: 0.1 x speed 2 x 5 = 1 unit on from x = 1; the
    // sides across it, facing the camera (z).
    ExpectNear(At(out.vertices[0]) + At(out.vertices[1]), D3DXVECTOR3(2, 0, 0));
    ExpectNear(At(out.vertices[2]) + At(out.vertices[3]), D3DXVECTOR3(4, 0, 0));
    // Each side lies 0.1, the particle's size, off the line of motion.
    EXPECT_NEAR(std::fabs(out.vertices[0].z), 0.1f, 1e-5f);
    // A streak's triangles wind 0, 1, 2 and 0, 2, 3, unlike a billboard's 0, 2, 1.
    EXPECT_EQ(out.indices, (std::vector<SPIndex>{0, 1, 2, 0, 2, 3}));

    // A streak without velocity keeps the length of the last full one.
    Batch("p")->Particles()[0].velocity = D3DXVECTOR3(0, 0, 0);
    Batch("p")->Particles()[0].savedVelocity = D3DXVECTOR3(4, 4, 2);
    Batch("p")->Particles()[0].position = D3DXVECTOR3(2, 0, 0);
    out = kvtest::Fill(*Batch("p"));
    // The length of (4, 4, 2) is 6, so the tail reaches 0.1 × 6 × 5 = 3 beyond x = 2, a tail
    // centre of x = 5. The tail stays on x, so the saved velocity gives only the length, not the
    // direction.
    ExpectNear(At(out.vertices[2]) + At(out.vertices[3]), D3DXVECTOR3(2 * (2 + 0.1f * 6 * 5), 0, 0));
}

TEST_F(ParticleBatches, ABatchDrawsItsNewestAndHoldsALimitedNumber)
{
    auto& particles = Batch("p")->Particles();
    for (int i = 0; i < 20000; ++i)
        manager->EmitParticle(Request("p", 1, {float(i), 0, 0}));
    // Of 20000 live particles, only 16383 quads are drawn.
    EXPECT_EQ(Batch("p")->GetVertexCount(), 4 * 16383);
    EXPECT_EQ(Batch("p")->GetIndexCount(), 6 * 16383);
    const kvtest::Filled out = kvtest::Fill(*Batch("p"));
    // Newest first: the first vertex is corner (−1, −1) of particle 19999, and the last is a
    // corner of particle 20000 − 16383 = 3617, the oldest one drawn.
    EXPECT_FLOAT_EQ(out.vertices[0].x, 19999 - 1);
    EXPECT_FLOAT_EQ(out.vertices.back().x, 20000 - 16383 - 1);
    // The last quad's final index is its base, 4 × 16382, plus 2.
    EXPECT_EQ(out.indices.back(), 4 * 16383 - 2);

    // Once the batch holds MAX_LIVE particles, a further emission is dropped.
    while (particles.size() < CPParticleBatch::MAX_LIVE)
        manager->EmitParticle(Request("p", 1));
    manager->EmitParticle(Request("p", 1));
    EXPECT_EQ(particles.size(), CPParticleBatch::MAX_LIVE);
}

TEST_F(ParticleBatches, SparksAndWheelDustArriveAsTheirTemplates)
{
    ASSERT_TRUE(StartWith("iskra tex.tga p.fx 1 1 0 0 2\npil_ tex.tga p.fx 1 1 0 0 0\n", "", "", ""));
    // A spark arrives in the iskra batch with its own position, velocity, size and lifetime, plus
    // a downward acceleration of 9.8, and with no fade, streak or roll.
    SPSpark spark;
    spark.position = D3DXVECTOR3(1, 2, 3);
    spark.velocity = D3DXVECTOR3(4, 5, 6);
    spark.angles = D3DXVECTOR3(1, 1, 1);
    spark.size = 0.01f;
    spark.lifetime = 2;
    IPSparkEmitter::GetInstance()->EmitSpark(spark);
    ASSERT_EQ(Batch("iskra")->GetParticles().size(), 1u);
    const SPParticle& s = Batch("iskra")->GetParticles()[0];
    EXPECT_EQ(s.position, spark.position);
    EXPECT_EQ(s.velocity, spark.velocity);
    EXPECT_EQ(s.acceleration, D3DXVECTOR3(0, 0, -9.8f));
    EXPECT_EQ(s.size, 0.01f);
    EXPECT_EQ(s.lifetime, 2);
    EXPECT_FALSE(s.fade);
    EXPECT_FALSE(s.streak);
    EXPECT_EQ(s.roll, 0);

    // A body landing on the ground through the physics world's contacts.
    {
        // The frame spawn count is zeroed for the collision and restored afterwards, so the rest
        // of the run sees its earlier value.
        const std::int32_t spawned = g_nFrameSpawnCount;
        g_nFrameSpawnCount = 0;
        SmartPtr<CPPhysics> physics = new CPPhysics();
        SmartPtr<CPGameObject> body = new CPGameObject("body");
        plat::PhysicsCollision contact;
        contact.typeA = plat::PhysicsBodyKind::Rigid;
        contact.typeB = plat::PhysicsBodyKind::Terrain;
        contact.userDataA = body.Get();
        contact.materialA = 1;
        contact.relativeVelocity = D3DXVECTOR3(0, 0, -10);
        contact.collisionNormal = D3DXVECTOR3(0, 0, 1);
        // A rigid body striking terrain at 10 along the normal must add sparks to iskra.
        physics->OnCollision(contact);
        EXPECT_GT(Batch("iskra")->GetParticles().size(), 1u);
        g_nFrameSpawnCount = spawned;
    }

    // The car's dust request as the car fills it.
    SPCarParticle dust;
    dust.name = "pil_";
    dust.position = D3DXVECTOR3(0, 0, 0.25f);
    dust.size = 0.7f;
    dust.lifetime = 1.5f;
    // Dust goes to its named template with zero velocity.
    IPCarParticles::GetInstance()->EmitParticle(dust);
    ASSERT_EQ(Batch("pil_")->GetParticles().size(), 1u);
    const SPParticle& d = Batch("pil_")->GetParticles()[0];
    EXPECT_EQ(d.position, dust.position);
    EXPECT_EQ(d.size, 0.7f);
    EXPECT_EQ(d.lifetime, 1.5f);
    EXPECT_EQ(d.velocity, D3DXVECTOR3());

    // Every interface goes with the manager.
    manager = nullptr;
    // Dropping the manager and sweeping pending deletions clears the instance of each of the five
    // interfaces it served.
    IPMMObject::DeletePending();
    EXPECT_EQ(IPSparkEmitter::GetInstance(), nullptr);
    EXPECT_EQ(IPCarParticles::GetInstance(), nullptr);
    EXPECT_EQ(IPParticleEmitter::GetInstance(), nullptr);
    EXPECT_EQ(IPParticleSystemTable::GetInstance(), nullptr);
    EXPECT_EQ(CPParticlesManager::GetInstance(), nullptr);
}

} // namespace
