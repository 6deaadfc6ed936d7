/*
 * Loads the particle data files into name-keyed tables and routes every emission into the batch of
 * its template. Start reads the particle and spot templates into batches, then the emitter
 * descriptors, then the flame prototypes, which are built from those descriptors and so must come
 * last. EmitParticle finds a template by name, adds the particle to its batch and puts that batch
 * on the active list. Update ages each active batch once per frame, hands the live ones to the
 * main render block and drops the rest from the list, while each batch stays in the template table
 * for reuse.
 */
#include "Particles/PParticlesManager.h"

#include "Core/Log.h"
#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Particles/PParticleSystem.h"
#include "Particles/PSpotBatch.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"

#include <climits>
#include <cmath>
#include <cstdlib>

CPParticlesManager* CPParticlesManager::s_instance = nullptr;

namespace {

// The one number reader of the particle files: a leading number as the C
// library reads it, 0 for none, and 0 for a value that is not finite (an
// immortal or undrawable particle otherwise).
float ReadFloat(const std::string& field)
{
    // strtod stops at the first character that cannot continue a number, so "2.5x" reads 2.5 and
    // "x" reads 0; an infinity or NaN written in the file also becomes 0.
    const float value = float(std::strtod(field.c_str(), nullptr));
    return std::isfinite(value) ? value : 0.0f;
}

std::int32_t ReadInt(const std::string& field)
{
    // The value is read wide and then clamped, so "99999999999" gives INT_MAX rather than a
    // wrapped value, and text with no number gives 0.
    const long long value = std::strtoll(field.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : std::int32_t(value);
}

// Missing fields read as empty text.
const std::string& Field(const std::vector<std::string>& fields, std::size_t number)
{
    static const std::string empty;
    // Field numbers are 1-based: Field(f, 1) is the first token, and 0 or any number past the end
    // returns the shared empty string, which the readers turn into 0, false or an empty name.
    return number >= 1 && number <= fields.size() ? fields[number - 1] : empty;
}

// The lines of a data file, or false when it cannot be loaded.
bool ReadLines(const char* path, std::vector<std::string>& lines)
{
    CPFile file(path, false);
    // A missing file fails the whole start, since Start stops at the first false.
    if (FAILED(file.Load())) {
        LogPrint(GetLogStream(), "CPParticlesManager: cannot load %s\n", path);
        file.TraceNotLoaded("nothing: the particle manager does not start");
        return false;
    }
    CPTextReader reader(file.GetData(), std::int32_t(file.GetSize()));
    std::string line;
    while (reader.ReadLine(line))
        lines.push_back(line);
    return true;
}

std::vector<SPParticleKey> ReadKeys(const std::string& field)
{
    std::vector<SPParticleKey> keys;
    // Keys are comma-separated, each a colon-separated group of up to five numbers, and missing
    // numbers read as 0, so "0:1" gives the key 0, 1, 0, 0, 0.
    for (const std::string& item : SplitFields(field, ",", false)) {
        const std::vector<std::string> parts = SplitFields(item, ":", false);
        keys.push_back({ReadFloat(Field(parts, 1)), ReadFloat(Field(parts, 2)), ReadFloat(Field(parts, 3)),
                        ReadFloat(Field(parts, 4)), ReadFloat(Field(parts, 5))});
    }
    return keys;
}

} // namespace

CPParticlesManager::CPParticlesManager()
{
    // Every interface points at this one object, so emitters, the prototype table, sparks and car
    // dust all reach the same tables.
    s_instance = this;
    IPParticleEmitter::SetInstance(this);
    IPParticleSystemTable::SetInstance(this);
    IPSparkEmitter::SetInstance(this);
    IPCarParticles::SetInstance(this);
}

CPParticlesManager::~CPParticlesManager()
{
    // Each slot is cleared only if it still holds this manager, so destroying an older manager
    // does not uninstall a newer one.
    if (IPParticleEmitter::GetInstance() == this) IPParticleEmitter::SetInstance(nullptr);
    if (IPParticleSystemTable::GetInstance() == this) IPParticleSystemTable::SetInstance(nullptr);
    if (IPSparkEmitter::GetInstance() == this) IPSparkEmitter::SetInstance(nullptr);
    if (IPCarParticles::GetInstance() == this) IPCarParticles::SetInstance(nullptr);
    if (s_instance == this) s_instance = nullptr;
}

bool CPParticlesManager::Start()
{
    // Reading twice would list every flame prototype twice.
    if (IsRunning()) return false;
    // The files are read in this order and the first failure skips the rest. Tables already read
    // keep their entries, but m_bLoaded stays false, so every emission is dropped. Flames need the
    // emitter table filled first, because each prototype copies its descriptors from it.
    if (!LoadTemplates("Data\\particles.dat", false) || !LoadTemplates("Data\\spots.dat", true) ||
        !LoadEmitters("Data\\particlesystems.dat") || !LoadFlames("Data\\flames.dat"))
        return false;
    m_bLoaded = true;
    return IPTask::Start();
}

bool CPParticlesManager::LoadTemplates(const char* path, bool spots)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) return false;
    CPMaterialManager* materials = CPMaterialManager::GetInstance();
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::vector<std::string> f = SplitFields(lines[n], " ", true);
        const std::int32_t columns = ReadInt(Field(f, 4));
        const std::int32_t rows = ReadInt(Field(f, 5));
        // Only grids larger than the batch limit are refused. The whole line is skipped, so no
        // template of that name exists and requests for it are dropped.
        if (columns > CPParticleBatch::MAX_FRAME_GRID || rows > CPParticleBatch::MAX_FRAME_GRID) {
            LogPrint(GetLogStream(), "CPParticlesManager: %s line %d: a frame grid of %d x %d is refused\n", path,
                     int(n + 1), columns, rows);
            continue;
        }
        SmartPtr<CPParticleBatch> batch = spots ? new CPSpotBatch() : new CPParticleBatch();
        batch->SetFrames(columns, rows);
        batch->SetUnusedFields(ReadInt(Field(f, 6)), ReadInt(Field(f, 7)) != 0);
        if (!Field(f, 9).empty()) batch->SetKeys(ReadKeys(Field(f, 9)));
        if (materials) {
            const std::int32_t layer = ReadInt(Field(f, 8));
            // The material id is the file's layer plus 20 for spots or 22 for particles, so layer
            // 3 gives 23 or 25. A negative layer cannot overflow, since the base is positive.
            const std::int32_t base = spots ? 20 : 22;
            // A layer the int range cannot hold stays at its end.
            const std::int32_t id = layer > INT_MAX - base ? INT_MAX : layer + base;
            batch->SetMaterial(materials->GetMaterial(id, Field(f, 3), {Field(f, 2)}));
        }
        // A later line with the same name replaces the earlier template.
        m_templates[Field(f, 1)] = batch;
    }
    return true;
}

bool CPParticlesManager::LoadEmitters(const char* path)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) return false;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = SplitFields(line, " ", true);
        EmitterDesc e;
        e.particle = Field(f, 2);
        e.lifetime = ReadFloat(Field(f, 3));
        e.size = ReadFloat(Field(f, 4));
        e.growth = ReadFloat(Field(f, 5));
        // Fade takes any nonzero integer, while streak in field 18 needs exactly the text "1", so
        // "2" or "1.0" leaves it off.
        e.fade = ReadInt(Field(f, 6)) != 0;
        e.speed = ReadFloat(Field(f, 7));
        e.coneAngle = ReadInt(Field(f, 8));
        e.direction = D3DXVECTOR3(ReadFloat(Field(f, 9)), ReadFloat(Field(f, 10)), ReadFloat(Field(f, 11)));
        e.acceleration = D3DXVECTOR3(ReadFloat(Field(f, 12)), ReadFloat(Field(f, 13)), ReadFloat(Field(f, 14)));
        e.jitter = D3DXVECTOR3(ReadFloat(Field(f, 15)), ReadFloat(Field(f, 16)), ReadFloat(Field(f, 17)));
        e.streak = Field(f, 18) == "1";
        // An unordered_map keeps element addresses as it grows, so a pointer from FindEmitterDesc
        // stays valid while entries are added. A repeated name overwrites the earlier entry in
        // place.
        m_emitters[Field(f, 1)] = e;
    }
    return true;
}

bool CPParticlesManager::LoadFlames(const char* path)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) return false;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = SplitFields(line, ";", true);
        // Fields are ';'-separated: first the comma list of emitter names, then the interval,
        // lifetime and damage. Prototypes have no target.
        SmartPtr<CPParticleSystem> system = new CPParticleSystem(nullptr, SplitFields(Field(f, 1), ",", false));
        system->SetInterval(ReadFloat(Field(f, 2)));
        system->SetLifetime(ReadFloat(Field(f, 3)));
        system->SetDamage(ReadFloat(Field(f, 4)));
        m_flames.push_back(system);
    }
    return true;
}

void CPParticlesManager::Update()
{
    CPRender* render = GetRender();
    CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr;
    // A ClearAll during a batch's update bumps m_nClears. The walk then returns at once, because
    // m_active is already empty and erasing from the stale kept position would run past its end.
    const std::uint32_t clears = m_nClears;
    // By index with the size read afresh: children and callbacks may
    // activate further batches, which are visited in this same walk.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_active.size(); ++i) {
        // The counted copy keeps the batch alive through its own update even if the list changes
        // meanwhile.
        SmartPtr<CPParticleBatch> batch = m_active[i];
        batch->Update();
        if (m_nClears != clears) return;
        // A batch with no live particles leaves the list here and rejoins on its next emission.
        if (!batch->IsLive()) continue;
        if (block) block->AddRenderObject(batch.Get());
        // kept never passes i, so writing back in place compacts the list without a second vector.
        m_active[kept++] = batch;
    }
    m_active.erase(m_active.begin() + std::ptrdiff_t(kept), m_active.end());
}

void CPParticlesManager::EmitParticle(const ParticleDesc& request)
{
    // Before a successful start nothing would age or draw the particle.
    if (!m_bLoaded) return;
    auto it = m_templates.find(request.name);
    if (it == m_templates.end()) return;
    CPParticleBatch* batch = it->second.Get();
    // Only a batch that is not live is appended. A live one is taken to be listed already, since
    // Update removes every batch that stops being live.
    if (!batch->IsLive()) m_active.emplace_back(batch);
    batch->AddParticle(SPParticle(request));
}

void CPParticlesManager::ClearAll()
{
    for (auto& entry : m_templates)
        entry.second->Clear();
    m_active.clear();
    // Bumping the counter tells an Update in progress to stop its walk.
    ++m_nClears;
}

EmitterDesc* CPParticlesManager::FindEmitterDesc(const std::string& name)
{
    auto it = m_emitters.find(name);
    return it == m_emitters.end() ? nullptr : &it->second;
}

SmartPtr<CPParticleSystem> CPParticlesManager::CloneFlame(std::int32_t index)
{
    // Negative and too-large indices both give null.
    if (index < 0 || std::size_t(index) >= m_flames.size()) return nullptr;
    return m_flames[std::size_t(index)]->CloneSystem();
}

IPParticleRenderObject* CPParticlesManager::GetPrototype(std::int32_t index)
{
    if (index < 0 || std::size_t(index) >= m_flames.size()) return nullptr;
    // The prototype itself is returned, not a copy, and the manager keeps owning it.
    return m_flames[std::size_t(index)].Get();
}

SmartPtr<IPParticleRenderObject> CPParticlesManager::CreateParticleSystem(CPGameObject* owner,
                                                                          const std::vector<std::string>& emitterNames)
{
    // The system is built straight from the emitter table, whether or not Start has run.
    return SmartPtr<IPParticleRenderObject>(new CPParticleSystem(owner, emitterNames));
}

CPParticleBatch* CPParticlesManager::FindTemplate(const std::string& name) const
{
    auto it = m_templates.find(name);
    return it == m_templates.end() ? nullptr : it->second.Get();
}

void CPParticlesManager::EmitSpark(const SPSpark& spark)
{
    ParticleDesc request;
    // Sparks use the fixed template name "iskra"; if no such template was loaded, EmitParticle
    // drops the spark.
    request.name = "iskra";
    request.position = spark.position;
    request.velocity = spark.velocity;
    request.acceleration = spark.acceleration;
    request.size = spark.size;
    request.lifetime = spark.lifetime;
    EmitParticle(request);
}

void CPParticlesManager::EmitParticle(const SPCarParticle& particle)
{
    ParticleDesc request;
    // Car particles carry no motion: velocity, acceleration and growth keep the empty request's 0.
    request.name = particle.name;
    request.position = particle.position;
    request.size = particle.size;
    request.lifetime = particle.lifetime;
    EmitParticle(request);
}
