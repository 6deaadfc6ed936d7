/*
 * Loads the weapons file into named rows and keeps a pool of ready clones for each row. A row's
 * pool holds its prototype at the front. Spawn takes a waiting clone from the back, or clones the
 * prototype when only it is left, then launches the shot and adds it to the active list. Update
 * walks the active list, hands live shots to the main render block and returns finished ones to
 * their row's pool. A byte budget bounds prototypes and clones together; each held object is
 * weighed by the heap it took when first made, and idle clones are let go to make room.
 */
#include "Weapons/PWeaponsSystem.h"

#include "Core/Log.h"
#include "Core/PGlobalTimer.h"
#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Platform/System/Memory.h"
#include "Platform/System/Trace.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Weapons/PShotBonus.h"
#include "Weapons/PShotEmp.h"
#include "Weapons/PShotGExplosion.h"
#include "Weapons/PShotGauss.h"
#include "Weapons/PShotGib.h"
#include "Weapons/PShotGib1.h"
#include "Weapons/PShotMine.h"
#include "Weapons/PShotPlazma.h"
#include "Weapons/PShotRocket.h"
#include "Weapons/PShotSExplosion.h"
#include "Weapons/PShotSPlazma.h"
#include "Weapons/PShotSimple.h"
#include "Weapons/PShotSparks.h"
#include "Weapons/PShotSpray.h"
#include "Weapons/PShotSuper.h"
#include "Weapons/PShotTrasser.h"

#include <algorithm>
#include <string_view>

namespace {

// Set by the constructor, and cleared by the destructor only while it still points at that system.
CPWeaponsSystem* g_pWeaponsSystem = nullptr;

using ShotFactory = CPShot* (*)(const std::string& name);

template <class T> CPShot* Make(const std::string& name)
{
    return new T(name);
}

CPShot* MakeSilentExplosion(const std::string& name)
{
    return new CPShotSExplosion(name, true);
}

struct SPShotKind {
    std::string_view kind;
    ShotFactory make; // null while the kind's class is not part of the game
};

// Every kind of the weapons file. The explosion kinds differ by their
// silent flag.
constexpr SPShotKind SHOT_KINDS[] = {
    {"simple", Make<CPShotSimple>},
    {"s_explosion", Make<CPShotSExplosion>},
    {"s_explosion1", MakeSilentExplosion},
    {"g_explosion", Make<CPShotGExplosion>},
    {"rocket", Make<CPShotRocket>},
    {"s_rocket", Make<CPShotSRocket>},
    {"trasser", Make<CPShotTrasser>},
    {"gauss", Make<CPShotGauss>},
    {"gib", Make<CPShotGib>},
    {"gib1", Make<CPShotGib1>},
    {"plazma", Make<CPShotPlazma>},
    {"s_plazma", Make<CPShotSPlazma>},
    {"sparks", Make<CPShotSparks>},
    {"blood", Make<CPShotSpray>},
    {"oil", Make<CPShotSpray>},
    {"alien", Make<CPShotSpray>},
    {"mine", Make<CPShotMine>},
    {"emp", Make<CPShotEmp>},
    {"bonus", Make<CPShotBonus>},
    {"super", Make<CPShotSuper>},
};

// A linear search by exact, case-sensitive name, giving null when no entry matches.
const SPShotKind* FindKind(const std::string& kind)
{
    for (const SPShotKind& entry : SHOT_KINDS)
        if (entry.kind == kind) return &entry;
    return nullptr;
}

// The heap bytes taken since the first reading, at least MIN_SHOT_COST
// (also where the heap cannot be read).
std::uint64_t HeapTakenSince(bool weighed, std::uint64_t before)
{
    std::uint64_t after = 0;
    if (weighed && plat::HeapBytesInUse(after) && after > before)
        return std::max<std::uint64_t>(MIN_SHOT_COST, after - before);
    return MIN_SHOT_COST;
}

// Whether bytes more keep a total of held bytes within the bound.
bool FitsWithin(std::uint64_t held, std::uint64_t bytes, std::uint64_t bound)
{
    // The check is written as a subtraction so that held + bytes can never overflow: held 90,
    // bytes 20 and bound 100 test 20 <= 10, which fails.
    return held <= bound && bytes <= bound - held;
}

} // namespace

CPWeaponsSystem* GetWeaponsSystem()
{
    return g_pWeaponsSystem;
}

CPWeaponsSystem::CPWeaponsSystem()
{
    g_pWeaponsSystem = this;
    // This is only a capacity hint; rows beyond 100 still fit.
    m_pools.reserve(100);
}

CPWeaponsSystem::~CPWeaponsSystem()
{
    // The destructor drops active objects without calling OnCleared, unlike ClearActive.
    m_active.clear();
    m_pools.clear();
    if (g_pWeaponsSystem == this) g_pWeaponsSystem = nullptr;
}

bool CPWeaponsSystem::Start()
{
    // A second Start while running is refused, so rows are never reloaded under shots in flight.
    if (IsRunning()) return false;
    CPFile file("Data\\weapons.dat", false);
    if (FAILED(file.Load())) {
        LogPrint(GetLogStream(), "CPWeaponsSystem: cannot load Data\\weapons.dat\n");
        file.TraceNotLoaded("nothing: the weapons system does not start");
        return false;
    }
    // The rows of an earlier start give way to the file as it is now; their
    // clones are not left to fall into the new rows' pools.
    ReleaseRows();
    LoadRows(reinterpret_cast<const char*>(file.GetData()), std::int32_t(file.GetSize()));
    return IPTask::Start();
}

void CPWeaponsSystem::LoadRows(const char* data, std::int32_t size)
{
    CPTextReader reader(data, size);
    std::string line;
    int rows = 0;
    // The prototypes' share is the budget divided by PROTOTYPE_BUDGET_DIVISOR; the rest is left
    // for clones.
    const std::uint64_t prototypeBudget = m_memoryBudget / PROTOTYPE_BUDGET_DIVISOR;
    std::uint64_t prototypeBytes = 0;
    while (reader.ReadLine(line)) {
        const int number = reader.GetLineNumber();
        // Every line read counts as a row, refused ones included, so the limit bounds the lines
        // read rather than the rows kept.
        if (rows == MAX_WEAPON_ROWS) {
            TraceWeaponsRow("", "file",
                            "rows from line " + std::to_string(number) + " on left out: more than " +
                                std::to_string(MAX_WEAPON_ROWS) + " rows");
            break;
        }
        ++rows;
        if (!reader.IsPlainLine()) {
            LogPrint(GetLogStream(), "CPWeaponsSystem: weapons.dat line %d: section [%s] has no kind\n",
                     number, line.c_str());
            continue;
        }
        CPTokenizer tokenizer(line, " ", true);
        std::string name, kind, token, parameters;
        tokenizer.NextToken(name);
        tokenizer.NextToken(kind);
        // Tokens after the kind are joined with no separator, so "a; b" becomes "a;b" and only the
        // ';' split in CreatePrototype separates the parameters.
        while (tokenizer.NextToken(token))
            parameters += token;
        if (kind.empty()) {
            LogPrint(GetLogStream(), "CPWeaponsSystem: weapons.dat line %d: %s has no kind\n", number,
                     name.c_str());
            TraceWeaponsRow(name, "refused", "line " + std::to_string(number) + ": no kind; refused");
            continue;
        }
        std::uint64_t before = 0;
        // The heap is read just before the prototype is built, so the weight counts only what this
        // row took.
        const bool weighed = plat::HeapBytesInUse(before);
        SmartPtr<CPShot> prototype = CreatePrototype(name, kind, parameters);
        if (!prototype) {
            const SPShotKind* known = FindKind(kind);
            LogPrint(GetLogStream(),
                     known && known->make
                         ? "CPWeaponsSystem: weapons.dat line %d: %s of kind %s is refused\n"
                         : "CPWeaponsSystem: weapons.dat line %d: %s has an unknown kind %s\n",
                     number, name.c_str(), kind.c_str());
            TraceWeaponsRow(name, "refused",
                            "line " + std::to_string(number) + ": " +
                                (known ? "kind " + kind + " refuses its parameters" : "unknown kind " + kind) +
                                "; refused");
            continue;
        }
        // The prototypes take at most their share of the memory budget, so
        // that the rows kept have room for clones: a row whose prototype
        // does not fit is dropped, and a smaller one after it may still fit.
        const std::uint64_t weight = HeapTakenSince(weighed, before);
        if (!FitsWithin(prototypeBytes, weight, prototypeBudget)) {
            LogPrint(GetLogStream(),
                     "CPWeaponsSystem: weapons.dat line %d: %s is refused: no room for its prototype\n",
                     number, name.c_str());
            TraceWeaponsRow(name, "memory",
                            "line " + std::to_string(number) + ": its prototype (" + std::to_string(weight) +
                                " bytes) would take the prototypes past " + std::to_string(prototypeBudget) +
                                " bytes, their share of the memory budget; refused");
            continue;
        }
        prototypeBytes += weight;
        // A second row with the same name adds its prototype behind the first, in the same pool.
        Hold(*prototype, weight);
        m_pools[name].push_back(prototype);
    }
}

SmartPtr<CPShot> CPWeaponsSystem::CreatePrototype(const std::string& name, const std::string& kind,
                                                  const std::string& parameters)
{
    const SPShotKind* entry = FindKind(kind);
    // A kind with a null factory is treated like an unknown one.
    if (!entry || !entry->make) return nullptr;
    std::vector<std::string> list;
    CPTokenizer tokenizer(parameters, ";", true);
    std::string parameter;
    while (tokenizer.NextToken(parameter))
        list.push_back(parameter);
    SmartPtr<CPShot> shot = entry->make(name);
    // When Setup refuses, the new shot is dropped and the caller gets null.
    if (!shot->Setup(list)) return nullptr;
    return shot;
}

bool CPWeaponsSystem::MaySpawn(const std::string& name)
{
    // The spawn counter starts over on the first call in each new frame.
    if (g_nFrameNumber != m_spawnFrame) {
        m_spawnFrame = g_nFrameNumber;
        m_frameSpawns = 0;
    }
    const char* bound = nullptr;
    // The checks run in order, so the reason given is the first limit met.
    if (m_active.size() >= m_activeLimit)
        bound = "too many active objects";
    else if (m_launchDepth >= MAX_LAUNCH_DEPTH)
        bound = "launches nest too deep";
    else if (m_frameSpawns >= MAX_SHOT_SPAWNS_PER_FRAME)
        bound = "too many launches in one frame";
    if (!bound) return true;
    // m_boundLogged is not reset here, so only the first refusal reaches the log, while every
    // refusal is traced.
    if (!m_boundLogged) {
        m_boundLogged = true;
        LogPrint(GetLogStream(), "CPWeaponsSystem: %s not spawned: %s\n", name.c_str(), bound);
    }
    TraceWeaponsRow(name, bound, std::string("not spawned: ") + bound + " (active " +
                                     std::to_string(m_active.size()) + ", launches this frame " +
                                     std::to_string(m_frameSpawns) + ")");
    return false;
}

std::uint64_t CPWeaponsSystem::CloneCost(const std::string& name) const
{
    auto it = m_cloneCosts.find(name);
    return it == m_cloneCosts.end() ? 0 : it->second;
}

SmartPtr<CPShot> CPWeaponsSystem::MakeClone(const std::string& name, CPShot& prototype)
{
    const auto refuse = [&](std::uint64_t cost) {
        TraceWeaponsRow(name, "memory",
                        "not spawned: its clones would take the weapons' heap past " +
                            std::to_string(m_memoryBudget) + " bytes (one costs " + std::to_string(cost) +
                            " bytes)");
    };
    std::uint64_t cost = CloneCost(name);
    // Once a row's cost is known, room is made before cloning, so a refused spawn builds nothing.
    if (cost && !MakeRoom(cost)) {
        refuse(cost);
        return nullptr;
    }
    // The first clone of a row is weighed: the heap it took is what each of
    // them holds. It is let go again when it does not fit.
    std::uint64_t before = 0;
    const bool weighed = !cost && plat::HeapBytesInUse(before);
    SmartPtr<CPShot> shot = prototype.Clone();
    if (!shot) return nullptr;
    if (!cost) {
        cost = HeapTakenSince(weighed, before);
        m_cloneCosts[name] = cost;
        // If the first clone does not fit, it is dropped unheld, and its cost stays recorded for
        // later spawns.
        if (!MakeRoom(cost)) {
            refuse(cost);
            return nullptr;
        }
    }
    Hold(*shot, cost);
    return shot;
}

bool CPWeaponsSystem::MakeRoom(std::uint64_t bytes)
{
    if (FitsWithin(m_heldBytes, bytes, m_memoryBudget)) return true;
    // Releasing idle clones is the only way room is made here; active objects and prototypes are
    // not let go.
    ReleaseIdle();
    return FitsWithin(m_heldBytes, bytes, m_memoryBudget);
}

void CPWeaponsSystem::Hold(const CPShot& shot, std::uint64_t weight)
{
    // An object that is already held keeps its first weight, and the total is not counted twice.
    if (m_weights.try_emplace(&shot, weight).second) m_heldBytes += weight;
}

void CPWeaponsSystem::Forget(const CPShot& shot)
{
    auto it = m_weights.find(&shot);
    if (it == m_weights.end()) return;
    // Forgetting an object that is not held changes nothing, so callers need not check first.
    m_heldBytes -= it->second;
    m_weights.erase(it);
}

std::uint64_t CPWeaponsSystem::GetHeldWeight(const CPShot& shot) const
{
    auto it = m_weights.find(&shot);
    return it == m_weights.end() ? 0 : it->second;
}

void CPWeaponsSystem::ReleaseIdle()
{
    for (auto& [name, pool] : m_pools) {
        // Each pool keeps its front entry, the prototype, and gives up the clones waiting behind
        // it.
        while (pool.size() > 1) {
            Forget(*pool.back());
            pool.pop_back();
        }
    }
}

void CPWeaponsSystem::ReleaseRows()
{
    // Active objects go first, each told OnCleared, before the pools and the clone costs are
    // emptied.
    ClearActive();
    for (auto& [name, pool] : m_pools)
        for (const auto& shot : pool)
            Forget(*shot);
    m_pools.clear();
    m_cloneCosts.clear();
}

void CPWeaponsSystem::Spawn(const std::string& name, const D3DXVECTOR3& position,
                            const D3DXVECTOR3& direction, float value, const SmartPtr<CPGameObject>& owner,
                            void* extra)
{
    // operator[] makes an empty pool for an unknown name, and the spawn then does nothing.
    std::vector<SmartPtr<CPShot>>& pool = m_pools[name];
    if (pool.empty()) return;
    if (!MaySpawn(name)) return;
    SmartPtr<CPShot> shot;
    // When only the prototype is left a new clone is made; otherwise a waiting clone is reused.
    // Either way the prototype itself is never launched.
    if (pool.size() == 1) {
        shot = MakeClone(name, *pool.front());
        if (!shot) return;
    } else {
        shot = std::move(pool.back());
        pool.pop_back();
    }
    ++m_frameSpawns;
    // The depth counts launches inside launches, which MaySpawn refuses beyond MAX_LAUNCH_DEPTH.
    ++m_launchDepth;
    shot->Launch(position, direction, value, owner, extra);
    --m_launchDepth;
    // The shot joins the list only after its launch, so any shots that launch spawns come before
    // it.
    m_active.push_back(std::move(shot));
}

void CPWeaponsSystem::Update()
{
    CPRender* render = GetRender();
    CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr;
    m_walking = true;
    m_clearedDuringWalk = false;
    std::size_t kept = 0;
    // Objects spawned during the walk are appended and reached by it.
    for (std::size_t i = 0; i < m_active.size(); ++i) {
        // The copied pointer keeps the shot alive through its update, even if the list is cleared
        // or reallocates under it.
        SmartPtr<CPShot> shot = m_active[i];
        const bool alive = shot->Update();
        // If an update cleared the list, the walk stops at once and the list is not compacted.
        if (m_clearedDuringWalk) break;
        if (alive) {
            if (block) block->AddObjectTree(shot.Get());
            // Live shots move down to index kept in place, keeping their order.
            if (kept != i) m_active[kept] = std::move(m_active[i]);
            ++kept;
        } else {
            // A finished shot returns to the pool of its prototype name for reuse, and its held
            // weight stays counted.
            m_pools[shot->GetPrototypeName()].push_back(std::move(shot));
            m_active[i] = nullptr;
        }
    }
    // Cutting the list to kept removes the slots left behind by finished shots.
    if (!m_clearedDuringWalk) m_active.resize(kept);
    m_walking = false;
}

void CPWeaponsSystem::ClearActive()
{
    for (const auto& shot : m_active)
        if (shot) {
            shot->OnCleared();
            Forget(*shot);
        }
    m_active.clear();
    // Tells a running walk in Update that the list it indexes is gone.
    if (m_walking) m_clearedDuringWalk = true;
}

const std::vector<SmartPtr<CPShot>>* CPWeaponsSystem::GetPool(const std::string& name) const
{
    auto it = m_pools.find(name);
    // Returns null for a name with no row; unlike Spawn, it makes no pool.
    return it == m_pools.end() ? nullptr : &it->second;
}
