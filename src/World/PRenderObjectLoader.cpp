#include "World/PRenderObjectLoader.h"

#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Render/PLight.h"
#include "Render/PRender.h"
#include "Render/PSprite.h"
#include "Render/RenderGlobals.h"
#include "World/PGameObject.h"
#include "World/PParticleSystemTable.h"

#include <algorithm>
#include <vector>

// Registered by the constructor and cleared by the destructor only while it still points at that
// loader, so the most recently constructed loader is the one returned.
CPRenderObjectLoader* CPRenderObjectLoader::s_instance = nullptr;

CPRenderObjectLoader::CPRenderObjectLoader()
{
    s_instance = this;
}

CPRenderObjectLoader::~CPRenderObjectLoader()
{
    if (s_instance == this) s_instance = nullptr;
}

// Forwards to the global setting; the loader keeps no copy of its own.
void CPRenderObjectLoader::SetDefaultVertexColor(DWORD color)
{
    ::SetDefaultVertexColor(color);
}

DWORD CPRenderObjectLoader::GetDefaultVertexColor() const
{
    return ::GetDefaultVertexColor();
}

namespace {

// 4 bytes of duration plus 12 * 4 bytes of matrix; this bounds how many keys the bytes left can
// hold.
constexpr UINT kKeyBytes = 52; // the duration and twelve floats

} // namespace

void CPRenderObjectLoader::LoadPartAnimations(const std::string& fileName, PartAnimationTable& table)
{
    // A name rejected by IsDataFileName leaves the table untouched and traces nothing.
    if (!IsDataFileName(fileName)) return;
    CPFile file("Data\\Animations\\" + fileName, false);
    if (FAILED(file.Load())) {
        file.TraceNotLoaded("nothing: the parts it names do not move");
        return;
    }

    // Every track brings at least its name length and key count.
    const std::int32_t tracks = file.ReadInt();
    // A track count larger than the file holds just ends the loop early; a negative count reads no
    // tracks.
    for (std::int32_t i = 0; i < tracks && !file.ReadFailed() && file.GetBytesLeft() >= 8; ++i) {
        std::string part = file.ReadString();
        const std::int32_t keys = file.ReadInt();
        // Divides rather than multiplying so a huge count cannot overflow: with 520 bytes left at
        // most 10 keys fit, and 11 abandons the rest of the file, keeping the tracks already
        // stored. A negative count passes and makes a track with no keys.
        if (file.ReadFailed() || (keys > 0 && UINT(keys) > file.GetBytesLeft() / kKeyBytes)) return;
        // Lowercased so the table is keyed case-insensitively by part name.
        ToLowerString(part);

        std::vector<D3DXMATRIX> matrices;
        std::vector<float> durations;
        if (keys > 0) {
            matrices.reserve(std::size_t(keys));
            durations.reserve(std::size_t(keys));
        }
        for (std::int32_t k = 0; k < keys; ++k) {
            durations.push_back(file.ReadFloat());
            // Column by column, rows 1 to 4; the fourth column is not stored.
            D3DXMATRIX m;
            // Maps the file's order onto D3DX fields: after the duration, the first four floats
            // fill column 1 (_11, _21, _31, _41), the next four column 2, then column 3.
            float* columns[3][4] = {{&m._11, &m._21, &m._31, &m._41},
                                    {&m._12, &m._22, &m._32, &m._42},
                                    {&m._13, &m._23, &m._33, &m._43}};
            for (auto& column : columns)
                for (float* element : column)
                    *element = file.ReadFloat();
            // The fourth column is fixed to (0, 0, 0, 1), so every key is an affine transform.
            m._14 = m._24 = m._34 = 0.0f;
            m._44 = 1.0f;
            matrices.push_back(m);
        }
        SmartPtr<CPPartAnimation> track = new CPPartAnimation();
        track->SetKeys(matrices, durations);
        // The file and part name together identify the track in traces.
        track->SetSourceName("Data\\Animations\\" + fileName + " (" + part + ")");
        // A later track naming the same part replaces the earlier one.
        table[part] = track;
    }
}

CPRenderObjectLoader* GetRenderObjectLoader()
{
    return CPRenderObjectLoader::GetInstance();
}

// ---------------------------------------------------------------------------
// Model descriptions

namespace {

using Fields = std::vector<std::string>;

// A missing field reads as empty.
const std::string& Field(const Fields& fields, std::size_t index)
{
    // A function-local static, so a reference can be returned for an index past the end.
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

float FloatField(const Fields& fields, std::size_t index)
{
    return TextToFloat(Field(fields, index));
}

D3DXVECTOR3 VectorField(const Fields& fields, std::size_t first)
{
    // Three consecutive fields: first = 3 reads fields 3, 4 and 5 as x, y and z.
    return {FloatField(fields, first), FloatField(fields, first + 1), FloatField(fields, first + 2)};
}

std::string Lower(std::string text)
{
    // Takes a copy, so the caller's string stays as it was.
    return ToLowerString(text);
}

bool IsWeatherSystem(const std::string& name)
{
    // An exact, case-sensitive match; the names it gets come from values lowercased in
    // ReadDescriptionKeys.
    for (const char* weather : {"snow", "snow2", "snow3", "rain", "rain2", "rain3"})
        if (name == weather) return true;
    return false;
}

// The optional tail of a mesh stream: parts named with their transforms.
// Nothing uses them; they are read so that a damaged tail ends here.
void ReadPartTransforms(CPFile& file)
{
    // Each entry is read only while at least 4 + 48 = 52 bytes remain.
    constexpr UINT kEntryBytes = 4 + 12 * 4;
    const std::int32_t count = file.ReadInt();
    for (std::int32_t i = 0; i < count && !file.ReadFailed() && file.GetBytesLeft() >= kEntryBytes; ++i) {
        file.ReadString();
        float columns[12];
        // The twelve floats land in a local and are dropped.
        file.Read(columns, sizeof columns);
    }
}

} // namespace

// Everything the description's key lines gather: one vector of comma-separated fields per sprite,
// light, lod and psystem line, plus the property sets keyed by lowercased section header.
struct CPRenderObjectLoader::SPDescription {
    std::string model;
    std::vector<Fields> sprites;
    std::vector<Fields> lights;
    std::vector<Fields> lods;
    std::vector<Fields> particleSystems;
    float scale = 1.0f;
    float speed = 1.0f;
    std::string description;
    bool hasShadowTextures = false;
    std::string shadowTextures;
    PropertySets sets;
};

void CPRenderObjectLoader::LoadRenderObject(SmartPtr<CPGameObject>& result, const std::string& name,
                                            std::int32_t layer, bool showProgress, float progressStart,
                                            float progressSpan)
{
    LoadDescribed(result, name, layer, showProgress, progressStart, progressSpan, false);
}

void CPRenderObjectLoader::LoadDescribed(SmartPtr<CPGameObject>& result, const std::string& name,
                                         std::int32_t layer, bool showProgress, float progressStart,
                                         float progressSpan, bool fallback)
{
    // The caller sees null on every early return; only the last step stores the built root.
    result = nullptr;
    const auto progress = [&](float share) {
        if (!showProgress) return;
        // The share is scaled into the caller's window: start 20, span 40 and share 0.5 draw 40.
        if (CPRender* render = GetRender()) render->DrawLoadingScreen(int(progressStart + progressSpan * share));
    };

    CPFile file("Data\\Meshes\\" + name, false);
    if (!IsDataFileName(name) || FAILED(file.Load())) {
        // A failed load must still end with the shadow-texture rule off, like a successful one.
        m_bShadowTexturesActive = false;
        // The stand-in model; when that is missing too there is nothing.
        file.TraceNotLoaded(fallback ? "nothing: no model is made" : "data\\meshes\\wrong.rdf");
        if (!fallback) LoadDescribed(result, "wrong.rdf", layer, false, 0.0f, 0.0f, true);
        return;
    }
    // Pushed only after the file has loaded; every path from here reaches the pop below.
    m_loading.push_back(Lower(name));

    SPDescription d;
    CPTextReader reader(file.GetData(), std::int32_t(file.GetSize()));
    std::string line;
    // The first line names the model: "model=car.p3d" splits at "=" and keeps "car.p3d". The model
    // is not lowercased, so the "empty" test below is case-sensitive.
    if (reader.ReadLine(line)) d.model = Field(SplitFields(line, "=", true), 1);
    progress(0.0f);

    ReadDescriptionKeys(reader, d);
    progress(0.25f);

    ApplyShadowTextureRule(d);
    progress(0.5f);

    SmartPtr<CPGameObject> root;
    // An animated model line looks like "anim;run,run.anm;walk,walk.anm": the first ";" field
    // selects this builder.
    if (Field(SplitFields(d.model, ";", true), 0) == "anim") {
        BuildAnimatedModel(d, layer, root);
    } else if (d.model == "empty") {
        BuildGroupModel(d, layer, root);
    } else {
        BuildMeshModel(d, name, layer, root);
    }

    d.sets.clear();
    progress(0.8f);
    // The description applies only when some root was built.
    if (root && !d.description.empty()) {
        root->SetDescriptionName(d.description);
        root->LoadDescription();
    }
    m_bShadowTexturesActive = false;
    m_loading.pop_back();
    // Only the outermost load clears m_looseFiles; nested level-of-detail loads leave it for the
    // outer one.
    if (m_loading.empty()) m_looseFiles.clear();
    progress(1.0f);
    result = root;
}

// A line that is not plain opens, or reopens, a section named by its lowercased text; the reserve
// happens only when the set is new, so a repeated header adds to the same set.
void CPRenderObjectLoader::ReadDescriptionKeys(CPTextReader& reader, SPDescription& d)
{
    std::string line;
    PropertySet* section = nullptr;
    while (reader.ReadLine(line)) {
        if (!reader.IsPlainLine()) {
            auto [it, created] = d.sets.try_emplace(Lower(line));
            if (created) it->second.reserve(100);
            section = &it->second;
            continue;
        }
        const Fields pair = SplitFields(line, "=", true);
        const std::string key = Lower(Field(pair, 0));
        const std::string value = Lower(Field(pair, 1));
        if (key == "sprite") {
            d.sprites.push_back(SplitFields(value, ",", true));
        } else if (key == "scale") {
            d.scale = TextToFloat(value);
        } else if (key == "speed") {
            d.speed = TextToFloat(value);
        } else if (key == "lod") {
            d.lods.push_back(SplitFields(value, ",", true));
        } else if (key == "light") {
            d.lights.push_back(SplitFields(value, ",", true));
        } else if (key == "linekeypoint" || key == "linecolor") {
            // Consumed; nothing uses them.
        } else if (key == "description") {
            d.description = value;
        } else if (key == "shadowtextures" && g_nShadows != 0) {
            d.hasShadowTextures = true;
            d.shadowTextures = value;
        } else if (key == "psystem") {
            d.particleSystems.push_back(SplitFields(value, ",", true));
        } else if (section) {
            (*section)[key] = value;
        }
    }
}

// The value is "folder,suffix,effectSuffix"; the loader keeps the rule active until the current
// load finishes.
void CPRenderObjectLoader::ApplyShadowTextureRule(const SPDescription& d)
{
    if (d.hasShadowTextures) {
        const Fields rule = SplitFields(d.shadowTextures, ",", true);
        m_sShadowFolder = Field(rule, 0);
        m_sShadowSuffix = Field(rule, 1);
        m_sShadowEffectSuffix = Field(rule, 2);
        m_bShadowTexturesActive = true;
    }
}

void CPRenderObjectLoader::BuildAnimatedModel(SPDescription& d, std::int32_t layer, SmartPtr<CPGameObject>& root)
{
    const Fields tokens = SplitFields(d.model, ";", true);
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Fields entry = SplitFields(tokens[i], ",", true);
        const std::string& animationName = Field(entry, 0);
        m_sCurrentAnimationFile = Field(entry, 1);
        // m_sCurrentAnimationFile is updated even for an entry skipped here.
        if (!IsDataFileName(m_sCurrentAnimationFile)) continue;
        CPFile file("Data\\Meshes\\" + m_sCurrentAnimationFile, false);
        if (FAILED(file.Load())) {
            file.TraceNotLoaded("nothing: the model has no animation \"" + animationName + "\"");
            continue;
        }
        file.ReadInt(); // header
        file.ReadInt(); // node count: a frame file holds one root
        // The first file that loads builds the root; each later one skips its fixed 260-byte root
        // name and only adds its frames under that animation name.
        if (!root) {
            root = ReadAnimatedNode(file, d.sets, layer, animationName, d.scale, d.speed);
        } else {
            char rootName[260];
            file.Read(rootName, sizeof rootName);
            if (!file.ReadFailed())
                AddAnimationFrames(root.Get(), file, d.sets, layer, animationName, d.scale, d.speed);
        }
        if (root) root->UpdateTransform();
    }
    // Levels of detail are added before the sprites for this builder; a nested load in them turns
    // the shadow-texture rule off first.
    if (root) AddLevelsOfDetail(d, layer, root.Get());

    for (const Fields& fields : d.sprites) {
        SmartPtr<CPGameObject> sprite = BuildSprite(fields, false);
        // The sprite's size in field 4 also sizes its box on every axis.
        sprite->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1) * FloatField(fields, 4)));
        sprite->SetTreeDrawn(false);
        // operator[] inserts an empty set for a sprite without a section, which is why the
        // description is taken non-const.
        ApplyNodeProperties(sprite.Get(), d.sets[sprite->GetName()], layer);
        // Without a root the sprite is built and then dropped.
        if (!root) continue;
        const std::string& parent = Field(fields, 5);
        // An empty parent or the root's own name attaches to the root; a parent that cannot be
        // found drops the sprite, unlike the other two builders, which fall back to the root.
        if (parent.empty() || parent == root->GetName()) {
            root->AddChild(sprite);
        } else if (SmartPtr<CPGameObject> found = root->FindByName(parent)) {
            found->AddChild(sprite);
        }
    }
}

void CPRenderObjectLoader::BuildGroupModel(SPDescription& d, std::int32_t layer, SmartPtr<CPGameObject>& root)
{
    // The group root is always named "empty"; sprites may parent on sprites listed earlier.
    root = new CPGameObject("empty");
    for (const Fields& fields : d.sprites) {
        SmartPtr<CPGameObject> sprite = BuildSprite(fields, true);
        sprite->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1) * FloatField(fields, 4)));
        ApplyNodeProperties(sprite.Get(), d.sets[sprite->GetName()], layer);
        const std::string& parent = Field(fields, 5);
        SmartPtr<CPGameObject> found = parent.empty() ? SmartPtr<CPGameObject>() : root->FindByName(parent);
        (found ? found : root)->AddChild(sprite);
    }
}

namespace {

// Point lights, each on an object of its own under its parent (named as the
// root or found below it; left out when neither).
void AttachLights(const std::vector<Fields>& lights, const SmartPtr<CPGameObject>& root)
{
    // Field layout: 0 name, 1 parent, 3 to 5 position, 6 to 8 colour, 9 linear attenuation, 10
    // range.
    for (const Fields& fields : lights) {
        SmartPtr<CPGameObject> object = new CPGameObject(Field(fields, 0));
        object->SetShadow(false);
        SmartPtr<CPLight> light = new CPLight();
        plat::D3DLIGHT9& record = light->Light();
        record.Type = plat::D3DLIGHT_POINT;
        const float r = FloatField(fields, 6), g = FloatField(fields, 7), b = FloatField(fields, 8);
        // One colour serves for the diffuse, specular and ambient terms alike.
        for (plat::D3DCOLORVALUE* colour : {&record.Diffuse, &record.Specular, &record.Ambient}) {
            colour->r = r;
            colour->g = g;
            colour->b = b;
        }
        const float range = FloatField(fields, 10);
        record.Range = range;
        record.Attenuation0 = 0.0f;
        record.Attenuation1 = FloatField(fields, 9);
        record.Attenuation2 = 0.0f;
        object->SetLightObject(light);
        // The box spans the light's range on each axis.
        object->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(range, range, range)));
        object->SetPosition(VectorField(fields, 3));
        if (!root) continue;
        const std::string& parent = Field(fields, 1);
        if (parent == root->GetName()) {
            root->AddChild(object);
        } else if (SmartPtr<CPGameObject> found = root->FindByName(parent)) {
            found->AddChild(object);
        }
    }
}

} // namespace

void CPRenderObjectLoader::BuildMeshModel(SPDescription& d, const std::string& name, std::int32_t layer,
                                          SmartPtr<CPGameObject>& root)
{
    // Lights, levels of detail and particle systems all need a root; without one the lights and
    // particle objects are built and dropped.
    ReadMeshFile(d, name, layer, root);
    AttachMeshSprites(d, layer, root);
    AttachLights(d.lights, root);
    if (root) AddLevelsOfDetail(d, layer, root.Get());
    AttachParticleSystems(d, root);
}

void CPRenderObjectLoader::ReadMeshFile(SPDescription& d, const std::string& name, std::int32_t layer,
                                        SmartPtr<CPGameObject>& root)
{
    const std::string& model = d.model;
    // A case-insensitive ".p3d" ending selects the physics node reader: "Car.P3D" does.
    const bool physics = model.size() >= 3 && Lower(model.substr(model.size() - 3)) == "p3d";
    m_sCurrentMeshName = Lower(model);

    CPFile file("Data\\Meshes\\" + model, false);
    if (!IsDataFileName(model) || !SUCCEEDED(file.Load())) {
        file.TraceNotLoaded("nothing: the model of data\\meshes\\" + Lower(name) + " has no geometry");
        return;
    }
    file.ReadInt(); // header
    const std::int32_t count = file.ReadInt();
    // The node loop below stops once m_bStreamEnded is set, so later nodes are not attempted after
    // the stream runs out.
    m_bStreamEnded = file.ReadFailed();
    const auto readNode = [&] {
        return physics ? ReadPhysicsMeshNode(file, d.sets, layer) : ReadMeshNode(file, d.sets, layer);
    };
    if (m_bStreamEnded) {
        // Not even a node count: no geometry.
    } else if (count == 1) {
        // A single node becomes the root itself; any other count, zero or negative included, makes
        // a group named after the description file, which stays empty when the loop does not run.
        root = readNode();
    } else {
        root = new CPGameObject(name);
        for (std::int32_t i = 0; i < count && !m_bStreamEnded; ++i)
            root->AddChild(readNode());
    }
    // A stream that carries the part transforms leaves its tree placed;
    // one without leaves it to the first update.
    if (root && !m_bStreamEnded && file.GetBytesLeft() > 0) {
        ReadPartTransforms(file);
        root->UpdateTransform();
    }
}

void CPRenderObjectLoader::AttachMeshSprites(SPDescription& d, std::int32_t layer,
                                             const SmartPtr<CPGameObject>& root)
{
    for (const Fields& fields : d.sprites) {
        SmartPtr<CPGameObject> sprite = BuildSprite(fields, true);
        sprite->SetTreeDrawn(false);
        ApplyNodeProperties(sprite.Get(), d.sets[sprite->GetName()], layer);
        if (!root) continue;
        const std::string& parent = Field(fields, 5);
        SmartPtr<CPGameObject> found = parent.empty() ? SmartPtr<CPGameObject>() : root->FindByName(parent);
        (found ? found : root)->AddChild(sprite);
    }
}

void CPRenderObjectLoader::AttachParticleSystems(const SPDescription& d, const SmartPtr<CPGameObject>& root)
{
    for (const Fields& fields : d.particleSystems) {
        const std::string& systemName = Field(fields, 0);
        // Weather systems are left out while g_nWeather is 0.
        if (g_nWeather == 0 && IsWeatherSystem(systemName)) continue;
        // Fields from index 6 on name the emitters; the min keeps a short line valid, so a line of
        // 4 fields gives none. Fields 2 to 4 place the object and field 5 is its interval.
        const Fields emitters(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end());
        SmartPtr<CPGameObject> object = BuildParticleObject(systemName, emitters, FloatField(fields, 5));
        object->SetPosition(VectorField(fields, 2));
        if (!root) continue;
        const std::string& parent = Field(fields, 1);
        if (parent == root->GetName()) {
            root->AddChild(object);
        } else if (SmartPtr<CPGameObject> found = root->GetChild(parent)) {
            found->AddChild(object);
        }
    }
}

void CPRenderObjectLoader::AddLevelsOfDetail(SPDescription& d, std::int32_t layer, CPGameObject* root)
{
    // Level 0, at distance 0, is the root itself.
    root->AddLevelOfDetail(root, 0);
    for (const Fields& fields : d.lods) {
        const std::string model = Field(fields, 0);
        const std::int32_t distance = TextToInt(Field(fields, 1));
        // A description already being loaded would load itself without
        // end: it is an empty level, as is "null".
        const bool blocked = model == "null" || m_loading.size() >= std::size_t(kMaxDescriptionDepth) ||
                             std::find(m_loading.begin(), m_loading.end(), model) != m_loading.end();
        // A nested load ends with the shadow-texture rule off, and the
        // outer load goes on without it (the sprites of a frame-animated
        // model come after this).
        SmartPtr<CPGameObject> level;
        if (!blocked) LoadDescribed(level, model, layer, false, 0.0f, 0.0f, false);
        // A blocked or failed load still adds a level, a null one, at its distance.
        root->AddLevelOfDetail(level.Get(), distance);
    }
}

SmartPtr<CPGameObject> CPRenderObjectLoader::BuildSprite(const Fields& fields, bool facing)
{
    SmartPtr<CPGameObject> object = new CPGameObject(Field(fields, 0));
    object->SetShadow(false);
    // Field 4 sizes the sprite; the facing from fields 6 to 8 and 9 applies only when field 9 is
    // present.
    SmartPtr<CPSprite> sprite = new CPSprite(FloatField(fields, 4));
    if (facing && !Field(fields, 9).empty()) sprite->SetFacing(VectorField(fields, 6), FloatField(fields, 9));
    object->SetSprite(sprite);
    // Fields 1 to 3 place the sprite.
    object->SetPosition(VectorField(fields, 1));
    return object;
}

// ---------------------------------------------------------------------------
// Particle-system objects

SmartPtr<CPGameObject> CPRenderObjectLoader::BuildParticleObject(const std::string& name,
                                                                 const std::vector<std::string>& emitterNames,
                                                                 float interval)
{
    SmartPtr<CPGameObject> object = new CPGameObject(name);
    // Without a particle manager the object stands in its place, drawing
    // nothing.
    if (IPParticleSystemTable* table = IPParticleSystemTable::GetInstance()) {
        if (SmartPtr<IPParticleRenderObject> system = table->CreateParticleSystem(object.Get(), emitterNames)) {
            system->SetInterval(interval);
            object->SetParticleSystem(system);
        }
    }
    object->SetShadow(false);
    // Every particle object gets the same fixed box, whatever its system emits.
    object->SetBoundingBox(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
    return object;
}

void CPRenderObjectLoader::CreateParticleObject(SmartPtr<CPGameObject>& result,
                                                const std::vector<std::string>& emitterNames, float interval)
{
    // Objects made this way are all named "psystem".
    result = BuildParticleObject("psystem", emitterNames, interval);
}

void CPRenderObjectLoader::CreateParticleObjectFromText(SmartPtr<CPGameObject>& result, const std::string& text)
{
    const Fields fields = SplitFields(text, ",", true);
    // Here the layout is 0 name, 1 to 3 position, 4 interval and emitter names from field 5 on,
    // one field earlier than in a description's psystem line.
    const Fields emitters(fields.begin() + std::min<std::size_t>(fields.size(), 5), fields.end());
    result = BuildParticleObject(Field(fields, 0), emitters, FloatField(fields, 4));
    result->SetPosition(VectorField(fields, 1));
    // Unlike particle objects from descriptions, this one is activated as soon as it is made.
    result->Activate(200);
}
