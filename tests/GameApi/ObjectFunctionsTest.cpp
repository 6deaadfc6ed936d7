/*
 * Drives the game's object script functions through Lua and checks what they report. The first
 * test builds a level with a player box, a ring-shaped path spline, a rigid physics body and plain
 * objects, binds them to script globals, runs the "objects" script and compares its log. The other
 * tests open their own Lua state, register the script functions, run a chunk and read the results
 * back from globals. The path's lines are owned by the fixture's ring vector while the spline
 * holds raw pointers into it, so each test that builds a ring clears firstLine before those lines
 * are destroyed.
 */
#include "GameApiFixture.h"

#include "Level/PPlayer.h"
#include "Level/PSpline.h"
#include "World/PRenderObjectLoader.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include <type_traits>
#include <typeinfo>

namespace {

// A game object with a box of the given centre and half size, drawn without
// a shadow so that its object box is the box itself.
template <class T = CPGameObject>
SmartPtr<T> BoxObject(const char* name, const D3DXVECTOR3& centre, const D3DXVECTOR3& half)
{
    SmartPtr<T> object;
    // The choice is made at compile time: CPGameObject takes its name in the constructor, while
    // any other T, such as CPPlayer, is default-constructed and named afterwards.
    if constexpr (std::is_same_v<T, CPGameObject>) {
        object = new CPGameObject(name);
    } else {
        object = new T();
        object->SetName(name);
    }
    object->SetShadow(false);
    object->SetBoundingBox(CPOrientedBox(centre, half));
    object->UpdateTransform();
    return object;
}

class ObjectFunctions : public GameApiTest {
protected:
    // A ring of eight lines 10 long, centres (10 i, 0, 0), headings 0.1 i.
    void MakeRing(CPSpline& spline)
    {
        // For i = 3 the line runs from (25,0,0) to (35,0,0), centre (30,0,0), heading 0.3; the
        // centres go from 0 to 70.
        for (int i = 0; i < 8; ++i) {
            auto line = std::make_unique<CPLine>();
            line->start = D3DXVECTOR3(10.0f * i - 5, 0, 0);
            line->end = D3DXVECTOR3(10.0f * i + 5, 0, 0);
            line->centre = D3DXVECTOR3(10.0f * i, 0, 0);
            line->angle = 0.1f * i;
            ring.push_back(std::move(line));
        }
        for (int i = 0; i < 8; ++i) {
            ring[i]->next = ring[(i + 1) % 8].get();
            ring[i]->prev = ring[(i + 7) % 8].get();
        }
        // The spline receives raw pointers only; ring keeps ownership, so the lines live until
        // ring is cleared or the fixture is destroyed.
        spline.firstLine = ring[0].get();
    }

    // Holds the lines of the latest MakeRing call; MakeRing appends and then indexes from 0, so
    // the vector must be empty when it runs.
    std::vector<std::unique_ptr<CPLine>> ring;
};

TEST_F(ObjectFunctions, PlaceTurnAimAndWalkThePath)
{
    CPLevel& lv = MakeLevel();
    // viewPlayer points at the same player object without holding a SmartPtr to it.
    lv.player = BoxObject<CPPlayer>("player", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    lv.viewPlayer = lv.player.Get();
    SmartPtr<CPSpline> spline = new CPSpline();
    spline->SetName("path");
    MakeRing(*spline);
    lv.pathSpline = spline;
    data->LevelStarted = true;

    // A physics world is created and body, given a box shape, is added to it, so the script has a
    // rigid object beside plain ones.
    CPPhysics physics;
    physics.CreateWorld();
    SmartPtr<CPGameObject> body = new CPGameObject("body");
    SmartPtr<CPPhysicData> physicData = new CPPhysicData(body.Get());
    physicData->SetMassAndSize(1, 1, 1, 2);
    physicData->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 1, 1, 1, 2);
    body->SetPhysicData(physicData);
    body->UpdateTransform();
    physicData->AddToWorld(true);

    SmartPtr<CPGameObject> a = new CPGameObject("a");
    SmartPtr<CPGameObject> b = new CPGameObject("b");
    b->SetPosition(D3DXVECTOR3(10, 0, 0));
    // D3DXQUATERNION takes (x, y, z, w), so this is a quarter turn about z, the same value the log
    // expects for "SetRotation quarter".
    b->SetRotation(D3DXQUATERNION(0, 0, 0.70710677f, 0.70710677f));
    b->UpdateTransform();
    SmartPtr<CPGameObject> parent = new CPGameObject("parent");
    SmartPtr<CPGameObject> child = new CPGameObject("child");
    SmartPtr<CPGameObject> grandChild = new CPGameObject("grand");
    child->AddChild(grandChild);
    parent->AddChild(child);
    // For this box the expected GetBBoxInfo is the centre (0,0,2), then centre minus half
    // (-1,-2,0), then centre plus half (1,2,4).
    SmartPtr<CPGameObject> box = BoxObject("box", D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(1, 2, 2));
    SmartPtr<CPGameObject> aimer = new CPGameObject("aimer");
    SmartPtr<CPGameObject> target = new CPGameObject("target");
    SmartPtr<CPGameObject> gone = new CPGameObject("gone");
    // stale keeps the address after the only SmartPtr is dropped and pending deletions are run, so
    // the script receives a pointer to an object that has been released.
    IPMMObject* stale = gone.Get();
    gone = nullptr;
    IPMMObject::DeletePending();

    // The lambda binds each object to a Lua global of the listed name before the "objects" script
    // runs; the log lines it produces are returned.
    std::vector<std::string> log = Run("objects", [&](lua_State* L) {
        for (auto [name, object] : std::initializer_list<std::pair<const char*, IPMMObject*>>{
                 {"a", a.Get()},
                 {"b", b.Get()},
                 {"parent", parent.Get()},
                 {"box", box.Get()},
                 {"body", body.Get()},
                 {"aimer", aimer.Get()},
                 {"target", target.Get()},
                 {"player", lv.player.Get()},
                 {"spline", spline.Get()},
                 {"stale", stale}})
            SetGlobal(L, name, object);
    });
    ExpectLog(log, {
                       "IsNull=false,true,true,true",
                       "FindObject=obj,null,null",
                       "Clone=obj,null",
                       "GetPosition=1,2,3",
                       "GetPosition null=0,0,0",
                       "SetRotation quarter=0,0,0.7071,0.7071",
                       "SetRotationQuat unnormalised=0,0,2,0",
                       "GetBBoxInfo=0,0,2,-1,-2,0,1,2,4",
                       "GetBBoxInfo null=0,0,0,0,0,0,0,0,0",
                       "IsRigid=true,false,false",
                       "GetObjectSpeed rest=0",
                       "GetObjectVelocity rest=0,0,0",
                       "GetObjectSpeed=5,0,0",
                       "GetObjectVelocity=3,4,0",
                       "GetObjectVelocity no body=0,0,0,0,0,0",
                       "SetPosTransformAndAngle no angle=10,1,0",
                       "SetPosTransformAndAngle pivot=11,0,0",
                       "SetDirTransformAndAngle=0,0,1",
                       "SetTransformAndAngle same=10,0,0",
                       "SetTransformAndAngle same turn=0,0,0.7071,0.7071",
                       "SetTransformAndAngle pivot stays=0,0,0",
                       "SetTransformAndAngle turned about x first=0,0,0",
                       "GetTargetXZAngles ahead=0,0",
                       "GetTargetXZAngles right=0,-90",
                       "GetTargetXZAngles left=0,90",
                       "GetTargetXZAngles above=45,0",
                       "IsInConus 10.0=true",
                       "IsInConus 10.01=false",
                       "IsInConus wide=false,true",
                       "CheckIntersection=true,true,false",
                       "GetSplineLineCount=1",
                       "GetSplineLinePoint 0=0,0,0",
                       "GetSplineLinePoint 1=70,0,0",
                       "GetSplineLinePoint -3=0,0,0",
                       "GetSplineLinePoint a round=0,0,0",
                       "GetSplineLinePoint 2^31-1=10,0,0",
                       "GetClosestLineCenter=70,0,0.5,-0.8708",
                       "GetClosestLineCenter back 2=50,0,0.5,-1.0708",
                       "GetClosestLineCenter on 1=0,0,0.5,-1.5708",
                       "GetClosestLineCenter first line=",
                       "GetClosestLineCenter far=",
                   });
    // The script's changes to a persist after the run, leaving it invisible.
    EXPECT_FALSE(a->IsVisible());
    // Cleared before the fixture destroys ring, so the spline holds no pointer to freed lines.
    spline->firstLine = nullptr;
}

// A clone is a plain game object of the source's name, held once for the
// script; the source is any game object, a path or a vehicle alike.
TEST_F(ObjectFunctions, CloneIsAPlainObjectTheScriptOwns)
{
    SmartPtr<CPSpline> spline = new CPSpline();
    spline->SetName("path");
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    SetGlobal(L, "source", spline.Get());
    ASSERT_EQ(luaL_dostring(L, "copy = Clone(source)"), 0);
    lua_getglobal(L, "copy");
    auto* copy = static_cast<IPMMObject*>(lua_touserdata(L, -1));
    // The state is closed before any check, so the clone is shown to outlive it.
    lua_close(L);
    // Exists is checked first, so the dereference inside typeid is only reached for a live object.
    ASSERT_TRUE(IPMMObject::Exists(copy));
    EXPECT_EQ(typeid(*copy), typeid(CPGameObject));
    EXPECT_EQ(static_cast<CPGameObject*>(copy)->GetName(), "path");
    // The one remaining reference is taken over by the test and released on the next line.
    EXPECT_EQ(copy->GetRefCount(), 1);
    copy->Release();
}

// The heading of the line nearest the player, wrapped into [0, 2 pi); the
// search cursor belongs to its spline and starts over on another one.
TEST_F(ObjectFunctions, PlayerSplineAngleWrapsAndFollowsItsSpline)
{
    CPLevel& lv = MakeLevel();
    lv.playerSplineAngle = 1.25f;
    SmartPtr<CPSpline> first = new CPSpline();
    MakeRing(*first);
    ring[5]->angle = -0.5f;
    lv.pathSpline = first;
    lv.player->SetPosition(D3DXVECTOR3(50, 1, 0));

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
    // Runs a chunk, reads globals a and b, then pops both so the stack stays balanced between
    // calls.
    auto call = [L](const char* chunk) {
        EXPECT_EQ(luaL_dostring(L, chunk), 0);
        lua_getglobal(L, "a");
        lua_getglobal(L, "b");
        std::pair<double, double> out(lua_tonumber(L, -2), lua_tonumber(L, -1));
        lua_pop(L, 2);
        return out;
    };
    auto [level, angle] = call("a, b = GetPlayerSplineAngle()");
    EXPECT_FLOAT_EQ(float(level), 1.25f);
    EXPECT_FLOAT_EQ(float(angle), 5.7831855f);

    // A second path whose lines lie elsewhere: the old cursor is not used.
    std::vector<std::unique_ptr<CPLine>> firstRing = std::move(ring);
    // A moved-from vector is valid but unspecified, so it is cleared before MakeRing appends the
    // second ring.
    ring.clear();
    SmartPtr<CPSpline> second = new CPSpline();
    MakeRing(*second);
    for (auto& line : ring) line->angle += 1.0f;
    lv.pathSpline = second;
    // The first spline loses its line pointer before its lines are destroyed, then the spline
    // itself is released and pending deletions are run.
    first->firstLine = nullptr;
    first = nullptr;
    firstRing.clear();
    IPMMObject::DeletePending();
    EXPECT_FLOAT_EQ(float(call("a, b = GetPlayerSplineAngle()").second), 1.5f);
    EXPECT_FLOAT_EQ(float(call("a, b = GetPlayerSplineAngle(true)").second), 1.5f);
    lv.pathSpline = nullptr;
    // select('#', ...) counts the returned values, so 0 means nothing was returned, not a nil.
    EXPECT_EQ(luaL_dostring(L, "n = select('#', GetPlayerSplineAngle())"), 0);
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 0); // no path, no results
    lua_close(L);
    // Cleared before ring is destroyed with the fixture.
    second->firstLine = nullptr;
}

// The particle system of the text becomes a child, placed where it says.
TEST_F(ObjectFunctions, AddPSystemAddsTheParticleObjectAsAChild)
{
    CPRenderObjectLoader loader;
    SmartPtr<CPGameObject> object = new CPGameObject("torch");
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    SetGlobal(L, "torch", object.Get());
    // The text gives the child's name, then its position; the second call, with nil, must not
    // raise an error, since dostring has to return 0.
    ASSERT_EQ(luaL_dostring(L, "AddPSystem(torch, 'fire, 1, 2, 3, 0.1, smoke') AddPSystem(nil, 'x, 0, 0, 0, 1')"), 0);
    lua_close(L);
    // Only one child, so the nil call added nothing to the torch.
    ASSERT_EQ(object->GetChildren().size(), 1u);
    EXPECT_EQ(object->GetChildren()[0]->GetName(), "fire");
    EXPECT_EQ(object->GetChildren()[0]->GetPosition(), D3DXVECTOR3(1, 2, 3));
    object->Deactivate();
}

TEST_F(ObjectFunctions, PathFunctionsAnswerNothingWithoutAPath)
{
    // No path spline is assigned to the level before the calls.
    MakeLevel();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
    // GetTargetXZAngles is also given a nil object; all three calls are expected to return zero
    // values.
    ASSERT_EQ(luaL_dostring(L, "n1 = select('#', GetSplineLinePoint(1)) "
                               "n2 = select('#', GetClosestLineCenter(0, 0, 0, 0)) "
                               "n3 = select('#', GetTargetXZAngles(nil, 0, 0, 0))"),
              0);
    // The streamed name labels which count failed.
    for (const char* name : {"n1", "n2", "n3"}) {
        lua_getglobal(L, name);
        EXPECT_EQ(lua_tonumber(L, -1), 0) << name;
        lua_pop(L, 1);
    }
    lua_close(L);
}

} // namespace
