// The loader of models: a model description (".rdf" in "Data\Meshes") names
// the geometry (a mesh stream, a physics mesh stream, animation frame files
// or nothing) and adds sprites, lights, particle systems, lower levels of
// detail and the properties of the mesh nodes by node name. Every load
// builds a new tree of game objects; sharing happens in the material,
// texture, animation and static-buffer caches. The application makes the one
// loader.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/System/Types.h"
#include "World/PPartAnimation.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CPFile;
class CPGameObject;
class CPRenderObject;
class CPTextReader;

// Part name (lower case) to its track.
using PartAnimationTable = std::unordered_map<std::string, SmartPtr<CPPartAnimation>>;

// The properties of one section of a description: lower-case key to
// lower-case value.
using PropertySet = std::unordered_map<std::string, std::string>;
// The sections of one description by lower-case name; they live for one load.
using PropertySets = std::unordered_map<std::string, PropertySet>;

class CPRenderObjectLoader {
public:
    // Nesting limits of damaged or cyclic data: children in a stream, and
    // descriptions loaded for levels of detail.
    static constexpr int kMaxNodeDepth = 256;
    static constexpr int kMaxDescriptionDepth = 8;

    CPRenderObjectLoader();
    virtual ~CPRenderObjectLoader();

    static CPRenderObjectLoader* GetInstance() { return s_instance; }

    // Builds the model of "Data\Meshes\" + name (the caller gives the
    // extension). Every material of the model goes on the layer (plus a
    // node's "type"). With showProgress the loading screen is drawn at
    // progressStart and at 25, 50, 80 and 100 per cent of progressSpan after
    // it. A description that cannot be read is replaced by "wrong.rdf"; when
    // that cannot be read either, or nothing could be built, result is null.
    void LoadRenderObject(SmartPtr<CPGameObject>& result, const std::string& name, std::int32_t layer,
                          bool showProgress = false, float progressStart = 0.0f, float progressSpan = 0.0f);

    // The stream readers. Each reads one node record at the reader's cursor,
    // its children after it, and applies the node's properties; null when the
    // node's own record is damaged. A damaged stream ends the read: after
    // one of these returns, StreamEnded tells whether the rest of the file
    // must be left alone.
    SmartPtr<CPGameObject> ReadMeshNode(CPFile& file, PropertySets& sets, std::int32_t layer);
    SmartPtr<CPGameObject> ReadPhysicsMeshNode(CPFile& file, PropertySets& sets, std::int32_t layer);
    SmartPtr<CPGameObject> ReadAnimatedNode(CPFile& file, PropertySets& sets, std::int32_t layer,
                                            const std::string& animationName, float scale, float speed);
    // Adds the frames of a further frame file to a tree read by
    // ReadAnimatedNode; the root is the node given, children are matched by
    // name. False when the file is damaged or names a child the tree lacks:
    // the frames added up to there stay.
    bool AddAnimationFrames(CPGameObject* node, CPFile& file, PropertySets& sets, std::int32_t layer,
                            const std::string& animationName, float scale, float speed);
    bool StreamEnded() const { return m_bStreamEnded; }

    // The set of a node: its name, else the name without trailing digits,
    // else without trailing digits and "_", else a new empty set of its name.
    static PropertySet& FindPropertySet(PropertySets& sets, const std::string& nodeName);

    // Gives a freshly read node (its render kind set, its children complete)
    // its material, flags, script, vertex effects or static geometry, and
    // part animations.
    void ApplyNodeProperties(CPGameObject* node, PropertySet& properties, std::int32_t layer);
    std::string ApplyNodeMaterial(CPGameObject* node, PropertySet& properties, std::int32_t layer);
    void PrepareNodeGeometry(CPGameObject* node, PropertySet& properties);

    // Reads "Data\Animations\" + the file name into the table, one new track
    // per part; a later track of a part replaces the earlier. A file that
    // cannot be found (or a name that would leave the folder) adds nothing;
    // a damaged one adds the tracks read whole before the fault.
    void LoadPartAnimations(const std::string& fileName, PartAnimationTable& table);

    // A particle-system object named "psystem" at the origin, not activated.
    void CreateParticleObject(SmartPtr<CPGameObject>& result, const std::vector<std::string>& emitterNames,
                              float interval);
    // "name, x, y, z, interval, emitter, emitter, ...": the object placed and
    // activated at priority 200.
    void CreateParticleObjectFromText(SmartPtr<CPGameObject>& result, const std::string& text);

    // The diffuse colour every loaded vertex gets.
    void SetDefaultVertexColor(DWORD color);
    DWORD GetDefaultVertexColor() const;

    // The lower-cased model value of the last mesh model loaded; static
    // buffers of its nodes are named after it.
    const std::string& GetCurrentMeshName() const { return m_sCurrentMeshName; }
    const std::string& GetCurrentAnimationFile() const { return m_sCurrentAnimationFile; }
    const std::string& GetShadowTextureFolder() const { return m_sShadowFolder; }
    const std::string& GetShadowTextureSuffix() const { return m_sShadowSuffix; }
    const std::string& GetShadowEffectSuffix() const { return m_sShadowEffectSuffix; }
    bool IsShadowTexturesActive() const { return m_bShadowTexturesActive; }

private:
    CPRenderObjectLoader(const CPRenderObjectLoader&) = delete;
    CPRenderObjectLoader& operator=(const CPRenderObjectLoader&) = delete;

    struct SPDescription;
    void LoadDescribed(SmartPtr<CPGameObject>& result, const std::string& name, std::int32_t layer,
                       bool showProgress, float progressStart, float progressSpan, bool fallback);
    // Steps of LoadDescribed: the key lines after the model line (sectioned
    // keys into their property sets), then the shadow-texture rule they name.
    static void ReadDescriptionKeys(CPTextReader& reader, SPDescription& d);
    void ApplyShadowTextureRule(const SPDescription& d);
    void BuildAnimatedModel(SPDescription& d, std::int32_t layer, SmartPtr<CPGameObject>& root);
    void BuildGroupModel(SPDescription& d, std::int32_t layer, SmartPtr<CPGameObject>& root);
    void BuildMeshModel(SPDescription& d, const std::string& name, std::int32_t layer,
                        SmartPtr<CPGameObject>& root);
    // Steps of BuildMeshModel: the mesh file's node tree, then the sprites
    // and particle systems hung on it (lights and lower levels of detail in
    // between).
    void ReadMeshFile(SPDescription& d, const std::string& name, std::int32_t layer,
                      SmartPtr<CPGameObject>& root);
    void AttachMeshSprites(SPDescription& d, std::int32_t layer, const SmartPtr<CPGameObject>& root);
    void AttachParticleSystems(const SPDescription& d, const SmartPtr<CPGameObject>& root);
    void AddLevelsOfDetail(SPDescription& d, std::int32_t layer, CPGameObject* root);
    SmartPtr<CPGameObject> BuildSprite(const std::vector<std::string>& fields, bool facing);
    SmartPtr<CPGameObject> BuildParticleObject(const std::string& name,
                                               const std::vector<std::string>& emitterNames, float interval);

    SmartPtr<CPGameObject> ReadMeshNodeAt(CPFile& file, PropertySets& sets, std::int32_t layer, int depth);
    SmartPtr<CPGameObject> ReadPhysicsMeshNodeAt(CPFile& file, PropertySets& sets, std::int32_t layer, int depth);
    SmartPtr<CPGameObject> ReadAnimatedNodeAt(CPFile& file, PropertySets& sets, std::int32_t layer,
                                              const std::string& animationName, float scale, float speed,
                                              int depth);
    // The children of a mesh node, then its properties.
    SmartPtr<CPGameObject> FinishMeshNode(CPFile& file, PropertySets& sets, std::int32_t layer, int depth,
                                          const SmartPtr<CPGameObject>& node, CPRenderObject& mesh, bool physics);
    bool AddAnimationFramesAt(CPGameObject* node, CPFile& file, const std::string& animationName, float scale,
                              float speed, int depth);
    // Marks the stream as damaged; gives null for the node being read.
    SmartPtr<CPGameObject> EndStream();
    // Whether "<folder><name>" is a loose file (never one in the packs).
    bool LooseFileExists(const std::string& folder, const std::string& name);

    static CPRenderObjectLoader* s_instance;

    std::string m_sCurrentMeshName;
    std::string m_sShadowFolder;
    std::string m_sShadowSuffix;
    std::string m_sShadowEffectSuffix;
    bool m_bShadowTexturesActive = false;
    std::string m_sCurrentAnimationFile;
    bool m_bStreamEnded = false;
    // The descriptions being loaded, outermost first, so that levels of
    // detail cannot loop.
    std::vector<std::string> m_loading;
    // The loose files searched during the current load.
    std::unordered_map<std::string, bool> m_looseFiles;
};

// The script accessor of the one loader; null before it is made.
CPRenderObjectLoader* GetRenderObjectLoader();
