// A node of the level's spatial tree. Every inner node has two children; each
// node keeps the objects below it, the box around them and the materials they
// draw with. The tree draws the level's models (choosing a level of detail by
// distance), and answers the segment and sphere tests of shots and
// explosions. It keeps the boxes it was built with: objects may move, the
// tree does not.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "World/PAxisBox.h"
#include "World/PGameObject.h"

#include <cstdint>
#include <vector>

class CPMaterial;
class CPPerspectiveCamera;
struct LevelRayQuery;

class CPLevelBranch : public IPMMObject {
public:
    using ObjectList = std::vector<SmartPtr<CPGameObject>>;

    CPLevelBranch() = default;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPLevelBranch"; }

    // Fills the node with the objects: the box around them, their materials
    // and the split into plain and level-of-detail objects. With "static"
    // set, the level-of-detail objects also join the renderer's static block.
    void SetObjects(const ObjectList& list);
    // Splits the node recursively at the middle of its objects' centres, on
    // the axis that leaves the fewest materials across the two halves.
    void Build();

    // Draws the leaves whose boxes the camera sees.
    void DrawVisible(const CPPerspectiveCamera& camera);
    // Hands this node's objects to the frame's scene block.
    void DrawLeaf();

    // Tests every object below the node; a hit shortens the query.
    bool IntersectRay(LevelRayQuery& query);
    // Appends every object below whose collision box meets the sphere.
    void CollectInSphere(const D3DXVECTOR3& centre, float radius, ObjectList& out);

    void DeactivatePlain();
    void Clear();

    bool IsLeaf() const { return !high; }
    const CPAxisBox& GetBox() const { return box; }
    CPLevelBranch* GetHigh() const { return high.Get(); }
    CPLevelBranch* GetLow() const { return low.Get(); }
    const ObjectList& GetObjects() const { return objects; }
    const ObjectList& GetPlainObjects() const { return plainObjects; }
    const ObjectList& GetLodObjects() const { return lodObjects; }
    std::size_t GetMaterialCount() const { return materials.size(); }

    // The model a level-of-detail object is drawn with from the eye, by the
    // view distance "distance": null when it is not drawn. Without an eye the
    // object itself.
    static CPGameObject* ChooseDetail(CPGameObject* object, const D3DXVECTOR3* eye);

private:
    void Fill(const ObjectList& list);
    // The distinct materials the objects and their subtrees draw with,
    // shadow materials included.
    static std::vector<CPMaterial*> MaterialsOf(const ObjectList& list);

    std::vector<CPMaterial*> materials; // sorted, each once
    CPAxisBox box;
    SmartPtr<CPLevelBranch> high;
    SmartPtr<CPLevelBranch> low;
    ObjectList objects;
    ObjectList plainObjects;
    ObjectList lodObjects;
};
