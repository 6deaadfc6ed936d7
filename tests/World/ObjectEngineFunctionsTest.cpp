// The engine script functions on game objects, called from Lua as a script
// calls them: trees, flags, the parent matrix, activation, animation starts,
// drawing for the frame and the fade.
#include "Core/PFile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "DataWriter.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/RendererFixture.h"
#include "Script/ScriptApi.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "World/ObjectEngineFunctions.h"
#include "World/PGameObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A script state with the engine functions, as every script gets them.
class LuaState {
public:
    // The engine functions are registered before the state exists, and RegisterScriptFunctions
    // then binds them into the new state after the standard Lua libraries are opened.
    LuaState()
    {
        RegisterObjectEngineFunctions();
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterScriptFunctions(L);
    }
    ~LuaState() { lua_close(L); }

    // Each object goes in as a global through PushObject, so a chunk names it directly; a null
    // pointer gives the "nothing" global the null cases use.
    void SetObject(const char* name, IPMMObject* object)
    {
        PushObject(L, object);
        lua_setglobal(L, name);
    }
    // Runs a chunk; the error message, or "" when it ran.
    std::string Run(const std::string& code)
    {
        // A load or run failure leaves its message on top of the stack; popping it keeps the stack
        // balanced across the many Run calls one test makes.
        if (luaL_loadbuffer(L, code.data(), code.size(), "test") || lua_pcall(L, 0, 0, 0)) {
            std::string message = lua_tostring(L, -1);
            lua_pop(L, 1);
            return message;
        }
        return "";
    }
    // The expression is stored in the global "result" and read back as a userdata address, which
    // lua_touserdata gives as null for any other type; comparing it with raw object pointers
    // relies on the pushed userdata address being the object pointer itself.
    IPMMObject* Object(const char* expression)
    {
        Run("result = " + std::string(expression));
        lua_getglobal(L, "result");
        void* address = lua_touserdata(L, -1);
        lua_pop(L, 1);
        return static_cast<IPMMObject*>(address);
    }
    // Wrapping the expression in tostring lets any result, nil included, come back as text.
    std::string Text(const char* expression)
    {
        Run("result = tostring(" + std::string(expression) + ")");
        lua_getglobal(L, "result");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    // The state is owned by this wrapper and closed in its destructor.
    lua_State* L;
};

// Each test gets the tree root, wheel and hub, where wheel is root's child and hub is wheel's
// child, plus a global holding no object.
class ObjectFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new CPGameObject("root");
        wheel = new CPGameObject("wheel");
        hub = new CPGameObject("hub");
        root->AddChild(wheel);
        wheel->AddChild(hub);
        lua.SetObject("root", root.Get());
        lua.SetObject("wheel", wheel.Get());
        lua.SetObject("hub", hub.Get());
        lua.SetObject("nothing", nullptr);
    }
    void TearDown() override
    {
        // Releasing the references before DeletePending lets the pending deletions free the tree
        // at the end of every test.
        root = wheel = hub = nullptr;
        IPMMObject::DeletePending();
    }

    LuaState lua;
    SmartPtr<CPGameObject> root, wheel, hub;
};

// GetChildObject searches the object itself and everything below it for an exact, case-sensitive
// name, and every lookup that finds nothing, or is handed something that is no object, yields
// null.
TEST_F(ObjectFunctions, TreeLookUps)
{
    struct Case {
        const char* expression;
        IPMMObject* expected;
    } cases[] = {
        {"GetChildObject(root, 'root')", root.Get()}, // the object itself is a candidate
        {"GetChildObject(root, 'hub')", hub.Get()},
        {"GetChildObject(wheel, 'wheel')", wheel.Get()},
        {"GetChildObject(root, 'HUB')", nullptr}, // exact bytes only
        {"GetChildObject(root, 'hu')", nullptr},
        {"GetChildObject(hub, 'wheel')", nullptr}, // only below
        {"GetChildObject(nothing, 'hub')", nullptr},
        {"GetChildObject(12345, 'hub')", nullptr},
        {"GetParentObject(hub)", wheel.Get()},
        {"GetParentObject(root)", nullptr},
        {"GetParentObject(nothing)", nullptr},
        {"GetParentObject('text')", nullptr},
        {"GetParentObject(StringToPointer(PointerToString(hub)))", wheel.Get()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lua.Object(c.expression), c.expected) << c.expression;
    // Results are objects even when there is none.
    EXPECT_EQ(lua.Text("type(GetParentObject(root))"), "userdata");
    // The name is a required text.
    EXPECT_NE(lua.Run("GetChildObject(root, {})").find("bad argument #2"), std::string::npos);
    // A missing name is an argument error, while the number 7 passes because Lua's string check
    // converts numbers to text.
    EXPECT_NE(lua.Run("GetChildObject(root)").find("bad argument #2"), std::string::npos);
    EXPECT_EQ(lua.Run("GetChildObject(root, 7)"), "");
}

// The object is freed after its pointer was handed to Lua; every function must then treat the
// stale address as no object, raising no error and touching nothing.
TEST_F(ObjectFunctions, AStaleOrForeignPointerIsNoObject)
{
    SmartPtr<CPGameObject> gone = new CPGameObject("gone");
    gone->SetVisible(false);
    lua.SetObject("gone", gone.Get());
    // Dropping the last reference and running DeletePending frees the object, leaving the global
    // "gone" with a dangling address.
    gone = nullptr;
    IPMMObject::DeletePending();
    EXPECT_EQ(lua.Run("SetVisible(gone, true) SetCollision(gone, true) ActivateObject(gone, 5) "
                      "DeactivateObject(gone) SetPTransformation(gone, 1, 2, 3, 0, 0, 0) "
                      "SetAnimation(gone, 'run', 1, 0, 0, nil) DrawDynamicObject(gone)"),
              "");
    EXPECT_EQ(lua.Object("GetParentObject(gone)"), nullptr);
    EXPECT_EQ(lua.Object("GetChildObject(gone, 'gone')"), nullptr);
}

// The flags follow Lua truth, so 0 and 'no' count as true and only nil and false clear them.
TEST_F(ObjectFunctions, FlagsAreFalseOnlyForNilAndFalse)
{
    struct Case {
        const char* value;
        bool expected;
    } cases[] = {{"0", true}, {"1", true}, {"'no'", true}, {"true", true}, {"nil", false}, {"false", false}};
    for (const Case& c : cases) {
        lua.Run(std::string("SetVisible(hub, ") + c.value + ") SetCollision(wheel, " + c.value + ")");
        EXPECT_EQ(hub->IsVisible(), c.expected) << c.value;
        EXPECT_EQ(wheel->IsCollidable(), c.expected) << c.value;
    }
    // A missing argument arrives as nil and so clears the flag.
    lua.Run("SetVisible(hub)");
    EXPECT_FALSE(hub->IsVisible());
}

TEST_F(ObjectFunctions, ParentMatrixIsRotationThenTranslationAndTheSubtreeFollows)
{
    // The arguments are the translation x, y, z followed by yaw, pitch and roll.
    EXPECT_EQ(lua.Run("SetPTransformation(root, 1, 2, 3, 0.5, -0.25, 1.5)"), "");
    D3DXMATRIX rotation, translation, expected;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.5f, -0.25f, 1.5f);
    D3DXMatrixTranslation(&translation, 1, 2, 3);
    // With D3DX row vectors, rotation times translation rotates first and then moves, so the
    // translation lands unchanged in row 4 (_41.._43 = 1, 2, 3).
    D3DXMatrixMultiply(&expected, &rotation, &translation);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(root->GetParentMatrix().m[r][c], expected.m[r][c], 1e-6f) << r << c;
            // Children have identity local matrices: they sit where the root is.
            EXPECT_NEAR(hub->GetWorldMatrix().m[r][c], expected.m[r][c], 1e-5f) << r << c;
        }
    // Numbers as text count; anything else reads as 0.
    EXPECT_EQ(lua.Run("SetPTransformation(root, '4', {}, nil, 0, 0, 0)"), "");
    // '4' converts to 4 for x, while the table {} for y and nil for z both read as 0.
    EXPECT_FLOAT_EQ(hub->GetWorldMatrix()._41, 4.0f);
    EXPECT_FLOAT_EQ(hub->GetWorldMatrix()._42, 0.0f);
    EXPECT_FLOAT_EQ(hub->GetWorldMatrix()._43, 0.0f);
    // A number that is no number leaves the matrix as it was; a huge one is
    // held to the float's range.
    EXPECT_EQ(
        lua.Run("SetPTransformation(root, 5, 0, 0, 0/0, 0, 0) SetPTransformation(root, 5, 1/0, 0, 0, 0, 0)"),
        "");
    // Neither call changed x: the first passes a NaN yaw and the second an infinite y, and x is
    // still the 4 from before.
    EXPECT_FLOAT_EQ(hub->GetWorldMatrix()._41, 4.0f);
    EXPECT_EQ(lua.Run("SetPTransformation(root, -1e300, 0, 0, 0, 0, 0)"), "");
    // -1e300 lies outside float range and comes out as -FLT_MAX rather than -infinity.
    EXPECT_EQ(hub->GetWorldMatrix()._41, -FLT_MAX);
}

// ActivateObject takes the fractional priority 250.9 without error, and activating or deactivating
// root reaches hub two levels down.
TEST_F(ObjectFunctions, ActivationTakesTheWholeTree)
{
    CPTaskManager kernel;
    EXPECT_EQ(lua.Run("ActivateObject(root, 250.9)"), "");
    EXPECT_TRUE(root->IsActive());
    EXPECT_TRUE(hub->IsActive());
    EXPECT_EQ(lua.Run("DeactivateObject(root)"), "");
    EXPECT_FALSE(root->IsActive());
    EXPECT_FALSE(hub->IsActive());
}

// Frames of one triangle each.
std::vector<kvdata::AnimationFrame> Frames(int count)
{
    SPVertex v{};
    return std::vector<kvdata::AnimationFrame>(static_cast<std::size_t>(count), {{v, v, v}, {0, 1, 2}});
}

TEST_F(ObjectFunctions, SetAnimationLeavesTheCurrentPlayAlone)
{
    kvtest::TempDir dir;
    // A stream of 100 frames at 24 per second is written to a temporary folder, and the working
    // directory moves there so the relative name loads.
    dir.Write("stream.bin", kvdata::FrameData(24.0f, Frames(100)));
    kvtest::ScopedChdir cd(dir.Path());
    CPFile file("stream.bin", false);
    ASSERT_EQ(file.Load(), S_OK);
    SmartPtr<CPAnimation> hundred = new CPAnimation("hundred");
    ASSERT_TRUE(hundred->Load(file, 1.0f));
    SmartPtr<CPAnimatedObject> animated = new CPAnimatedObject();
    animated->SetRenderMode(RENDERMODE_ANIMATED);
    // Both names share one CPAnimation, so only the name tells which animation is current.
    animated->AddAnimation("run", hundred);
    animated->AddAnimation("jump", hundred);
    hub->SetAnimatedObject(animated);

    // The guard restores the global timer values this test overwrites.
    kvtest::GlobalsGuard globals;
    g_dTotalTime = 2.0;
    // The first animation added is current from the start: naming it changes
    // nothing.
    ASSERT_EQ(animated->GetCurrentAnimationName(), "run");
    const float runStart = animated->GetStartTime();
    // The call goes to root yet acts on hub's animated object, so SetAnimation reaches down the
    // tree; only the name and the speed have an effect here.
    EXPECT_EQ(lua.Run("SetAnimation(root, 'run', 0.5, 30, 'ignored', nil)"), "");
    EXPECT_FLOAT_EQ(animated->GetStartTime(), runStart);

    // Switching to another name records the speed as the playback factor and takes the start time
    // from g_dTotalTime, 2.0 here.
    EXPECT_EQ(lua.Run("SetAnimation(root, 'jump', 0.5, 30, 'ignored', nil)"), "");
    EXPECT_EQ(animated->GetCurrentAnimationName(), "jump");
    EXPECT_FLOAT_EQ(animated->GetPlaybackFactor(), 0.5f);
    EXPECT_FLOAT_EQ(animated->GetStartTime(), 2.0f);

    // The same name again, later and with other values: nothing changes.
    g_dTotalTime = 3.0;
    EXPECT_EQ(lua.Run("SetAnimation(root, 'jump', 4, 0, {}, nil)"), "");
    EXPECT_FLOAT_EQ(animated->GetStartTime(), 2.0f);
    EXPECT_FLOAT_EQ(animated->GetPlaybackFactor(), 0.5f);

    // Another name starts afresh.
    EXPECT_EQ(lua.Run("SetAnimation(root, 'run', 2, 0, nil, nil)"), "");
    EXPECT_EQ(animated->GetCurrentAnimationName(), "run");
    EXPECT_FLOAT_EQ(animated->GetStartTime(), 3.0f);
    EXPECT_FLOAT_EQ(animated->GetPlaybackFactor(), 2.0f);
    // A speed that is no number starts nothing.
    EXPECT_EQ(lua.Run("SetAnimation(root, 'jump', 0/0, 0, nil, nil)"), "");
    EXPECT_EQ(animated->GetCurrentAnimationName(), "run");
    EXPECT_FLOAT_EQ(animated->GetPlaybackFactor(), 2.0f);
    // A name that is not text reads as empty text.
    EXPECT_EQ(lua.Run("SetAnimation(nothing, {}, 1, 0, 0, nil) SetAnimation(root, {}, 1, 0, 0, nil)"), "");
}

// The level pretends to be stopped until the test clears the flag.
class StoppedLevel : public kvtest::FakeRenderLevel {
public:
    bool IsStopped() const override { return stopped; }
    bool stopped = true;
};

class DrawnObjects : public kvtest::RendererFixture {};

TEST_F(DrawnObjects, DrawnForTheFrameUnlessTheLevelIsStopped)
{
    LuaState lua;
    SmartPtr<CPGameObject> body = new CPGameObject("body");
    lua.SetObject("body", body.Get());
    // Without a renderer there is nothing to draw into.
    EXPECT_EQ(lua.Run("DrawDynamicObject(body) SetFade(0.5)"), "");

    // The effect file must exist before the material that names it is requested.
    m_dir->Write("Data/Effects/vcolor.fx", kvtest::kVertexColourEffect);
    ASSERT_TRUE(StartRenderer());
    SmartPtr<CPRenderObject> bar = new CPRenderObject(nullptr);
    SPVertex v{};
    bar->Vertices() = {v, v, v};
    bar->Indices() = {0, 1, 2};
    bar->SetMaterial(m_materials->GetMaterial(16, "vcolor.fx", {}));
    body->SetRenderObject(bar);
    CPRenderBlock* block = m_render->GetMainRenderBlock();
    ASSERT_NE(block, nullptr);

    struct Case {
        bool level;
        bool stopped;
        bool drawn;
    } cases[] = {{false, false, true}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        StoppedLevel level;
        level.stopped = c.stopped;
        SetRenderLevel(c.level ? &level : nullptr);
        // Clearing the block before each run means the batches seen belong to that run alone, and
        // DrawDynamicObject(nothing) must add none.
        block->Clear();
        EXPECT_EQ(lua.Run("DrawDynamicObject(body) DrawDynamicObject(nothing)"), "");
        EXPECT_EQ(block->GetFrameBatches().empty(), !c.drawn) << c.level << c.stopped;
        // The level pointer is reset before the local StoppedLevel goes out of scope.
        SetRenderLevel(nullptr);
    }
    block->Clear();

    // The fade value is the level times 256, held to the range 0 to 256: 0.5 gives 128, '0.25'
    // converts to 0.25 and gives 64, 7 gives 256, and -1e300 gives 0; the non-finite levels follow
    // the 7 case and the value reads 256 after each.
    struct Fade {
        const char* level;
        float value;
    } fades[] = {{"1", 256.0f}, {"0.5", 128.0f}, {"0", 0.0f},      {"'0.25'", 64.0f}, {"{}", 0.0f},
                 {"7", 256.0f}, {"0/0", 256.0f}, {"-1/0", 256.0f}, {"-1e300", 0.0f}};
    for (const Fade& f : fades) {
        EXPECT_EQ(lua.Run(std::string("SetFade(") + f.level + ")"), "");
        EXPECT_FLOAT_EQ(m_render->GetFadeValue(), f.value) << f.level;
    }
    // The object is released while the renderer fixture still exists.
    body = nullptr;
}

} // namespace
