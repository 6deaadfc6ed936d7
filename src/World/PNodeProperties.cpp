// The look and behaviour of a freshly read model node from its section of
// the model description: material, shadow material and fire override,
// flags, owner script, vertex effects or static geometry, part animations.
#include "World/PRenderObjectLoader.h"

#include "Core/PFileFind.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Render/PAnimatedObject.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "Render/PVertexEffect.h"
#include "Render/RenderGlobals.h"
#include "Script/PScriptManager.h"
#include "World/PGameObject.h"

namespace {

// Whether the loose data folder holds the file; the pack archives are not
// searched. Names from descriptions that could leave the folder, or that
// would search with wildcards, are taken as missing.
bool SearchLooseFile(const std::string& path)
{
    CPFileFind find(path);
    return SUCCEEDED(find.FindFirst()) && !find.IsDirectory();
}

const std::string* Find(const PropertySet& properties, const char* key)
{
    auto it = properties.find(key);
    return it != properties.end() ? &it->second : nullptr;
}

SmartPtr<CPMaterial> GetMaterial(int layer, const std::string& effect, const std::vector<std::string>& textures)
{
    CPMaterialManager* materials = CPMaterialManager::GetInstance();
    return materials ? materials->GetMaterial(layer, effect, textures) : SmartPtr<CPMaterial>();
}

// Appends the effect to a render object's list and switches its effects on.
template <class Object> void AddEffect(Object* object, std::unique_ptr<IPVertexEffect>& effect)
{
    object->VertexEffects().push_back(std::move(effect));
    object->SetHasVertexEffects(true);
}

void AddVertexEffects(CPGameObject* node, const std::string& list)
{
    for (const std::string& entry : SplitFields(list, ";", true)) {
        const std::vector<std::string> parts = SplitFields(entry, " ", true);
        if (parts.empty()) continue;
        const std::vector<std::string> args =
            parts.size() > 1 ? SplitFields(parts[1], ",", true) : std::vector<std::string>{};
        std::unique_ptr<IPVertexEffect> effect = CreateVertexEffect(parts[0], args);
        if (!effect) continue;
        // Meshes and animated objects with effects are drawn on their own,
        // not by the level's tree.
        if (CPRenderObject* mesh = node->GetRenderKind() == RENDERKIND_MESH ? node->GetMesh() : nullptr) {
            AddEffect(mesh, effect);
            node->SetTreeDrawn(false);
        } else if (CPAnimatedObject* animated =
                       node->GetRenderKind() == RENDERKIND_ANIMATED ? node->GetAnimatedObject() : nullptr) {
            AddEffect(animated, effect);
            node->SetTreeDrawn(false);
        } else if (CPSprite* sprite = node->GetRenderKind() == RENDERKIND_SPRITE ? node->GetSprite() : nullptr) {
            AddEffect(sprite, effect);
        }
    }
}

} // namespace

bool CPRenderObjectLoader::LooseFileExists(const std::string& folder, const std::string& name)
{
    if (!IsDataFileName(name) || name.find_first_of("*?") != std::string::npos) return false;
    const std::string path = folder + name;
    // The folders do not change during a load: most nodes of a model share
    // their textures, so each name is searched once per load.
    if (m_loading.empty()) return SearchLooseFile(path);
    auto [it, added] = m_looseFiles.try_emplace(path, false);
    if (added) it->second = SearchLooseFile(path);
    return it->second;
}

void CPRenderObjectLoader::ApplyNodeProperties(CPGameObject* node, PropertySet& properties, std::int32_t layer)
{
    if (!node) return;

    const std::string texture1 = ApplyNodeMaterial(node, properties, layer);

    if (const std::string* value = Find(properties, "visible")) node->SetVisible(TextToInt(*value) != 0);
    if (const std::string* value = Find(properties, "shadow")) node->SetShadow(TextToInt(*value) != 0);
    if (const std::string* value = Find(properties, "param")) node->SetParam(*value);
    if (const std::string* value = Find(properties, "collision")) node->SetCollision(TextToInt(*value) != 0);
    if (const std::string* value = Find(properties, "flametype")) node->SetFlameType(TextToInt(*value));

    // A loose "<first texture up to its first dot>_fire.tga" is what the
    // object shows while it burns.
    const std::string fireTexture = texture1.substr(0, texture1.find('.')) + "_fire.tga";
    if (LooseFileExists("Data\\Textures\\", fireTexture))
        node->SetMaterialOverride(GetMaterial(20, "holey.fx", {fireTexture}));

    if (const std::string* value = Find(properties, "script")) {
        if (CPScriptManager* scripts = CPScriptManager::GetInstance())
            node->SetOwnerScript(scripts->GetScript(*value).Get());
    }

    PrepareNodeGeometry(node, properties);

    if (const std::string* value = Find(properties, "animation")) {
        std::vector<SmartPtr<CPGameObject>> tree;
        node->CollectTree(tree);
        for (const std::string& entry : SplitFields(*value, ";", true)) {
            const std::vector<std::string> fields = SplitFields(entry, ",", true);
            if (fields.empty()) continue;
            PartAnimationTable table;
            table.reserve(100);
            LoadPartAnimations(fields.size() > 1 ? fields[1] : std::string(), table);
            for (const SmartPtr<CPGameObject>& object : tree) {
                auto track = table.find(object->GetName());
                if (track == table.end()) continue;
                track->second->SetTarget(object.Get());
                object->AddPartAnimation(fields[0], track->second);
            }
        }
    }
}

// The node's material: its effect and textures (with the shadow-texture
// companions where they exist), the shadow material, set on what it draws.
// Returns the first texture's name.
std::string CPRenderObjectLoader::ApplyNodeMaterial(CPGameObject* node, PropertySet& properties,
                                                    std::int32_t layer)
{
    // Effect and textures; reading these three creates them when missing.
    std::string effect = properties["effectfile"];
    const std::string texture1 = properties["texturefile1"];
    std::vector<std::string> textures{texture1};
    for (const char* key : {"texturefile2", "texturefile3", "texturefile4"})
        if (const std::string* texture = Find(properties, key)) textures.push_back(*texture);
    const std::int32_t type = TextToInt(properties["type"]);

    // The shadow-texture rule: a companion texture and effect, both present
    // as loose files.
    if (m_bShadowTexturesActive && effect.size() >= 3) {
        const std::string shadowTexture = m_sShadowFolder + "\\" + node->GetName() + m_sShadowSuffix;
        const std::string shadowEffect = effect.substr(0, effect.size() - 3) + m_sShadowEffectSuffix;
        if (LooseFileExists("Data\\Textures\\", shadowTexture) && LooseFileExists("Data\\Effects\\", shadowEffect)) {
            textures.push_back(shadowTexture);
            effect = shadowEffect;
        }
    }

    SmartPtr<CPMaterial> material = GetMaterial(layer + type, effect, textures);
    if (node->HasShadow()) {
        if (effect == "holey.fx") {
            node->SetShadowMaterial(GetMaterial(16, "holey_shadow.fx", textures));
        } else if (CPRender* render = GetRender()) {
            node->SetShadowMaterial(render->GetShadowMaterial());
        }
    }
    switch (node->GetRenderKind()) {
    case RENDERKIND_MESH:
        if (CPRenderObject* mesh = node->GetMesh()) mesh->SetMaterial(material);
        break;
    case RENDERKIND_ANIMATED:
        if (CPAnimatedObject* animated = node->GetAnimatedObject()) animated->SetMaterial(material);
        break;
    case RENDERKIND_SPRITE:
        if (CPSprite* sprite = node->GetSprite()) sprite->SetMaterial(material);
        break;
    default:
        break;
    }
    return texture1;
}

// Vertex effects where the set names them; otherwise unchanging mesh
// geometry moves into a static buffer, and an animated object draws as one.
void CPRenderObjectLoader::PrepareNodeGeometry(CPGameObject* node, PropertySet& properties)
{
    if (const std::string* value = Find(properties, "vertexeffect")) {
        AddVertexEffects(node, *value);
    } else if (node->GetRenderKind() == RENDERKIND_MESH) {
        CPRenderObject* mesh = node->GetMesh();
        const std::string& name = node->GetName();
        if (mesh && mesh->GetRenderMode() == RENDERMODE_DYNAMIC && name != "land" && name != "pg") {
            // Geometry that never changes goes into a buffer pair of its own,
            // shared by every node of the name in the mesh. Without a
            // renderer it gets an empty record that is never drawn.
            const std::string bufferName = m_sCurrentMeshName + name;
            CPRender* render = GetRender();
            SmartPtr<SPStaticBuffer> buffer =
                render ? render->GetStaticBuffer(bufferName, mesh->Vertices().data(), mesh->Indices().data(),
                                                 int(mesh->Vertices().size()), int(mesh->Indices().size()))
                       : SmartPtr<SPStaticBuffer>(new SPStaticBuffer());
            mesh->SetStaticBuffer(bufferName, buffer);
            mesh->SetRenderMode(RENDERMODE_STATIC);
            std::vector<SPVertex>().swap(mesh->Vertices());
            std::vector<SPVertex>().swap(mesh->WorldVertices());
            std::vector<SPIndex>().swap(mesh->Indices());
        }
    } else if (node->GetRenderKind() == RENDERKIND_ANIMATED) {
        CPAnimatedObject* animated = node->GetAnimatedObject();
        if (animated && animated->GetRenderMode() == RENDERMODE_DYNAMIC) animated->SetRenderMode(RENDERMODE_ANIMATED);
    }
}
