/*
 * Builds and walks a binary tree of level objects, used for drawing, ray tests and sphere queries.
 * SetObjects or Fill loads a node with its objects, its visible box, its distinct materials, and a
 * split into plain and level-of-detail lists. Build then splits each node recursively into high
 * and low children. Inner nodes keep their full object lists, but only leaves hand objects to the
 * renderer or test them one by one. Each query prunes whole subtrees by the node box fixed at fill
 * time.
 */
#include "Level/PLevelBranch.h"

#include "Core/PDatorManager.h"
#include "Render/MainCamera.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "World/LevelRayQuery.h"

#include <algorithm>

namespace {

float Axis(const D3DXVECTOR3& v, int axis)
{
    // Any axis other than 0 or 1 reads z.
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

} // namespace

void CPLevelBranch::SetObjects(const ObjectList& list)
{
    Fill(list);
    // Level-of-detail objects join the static block only while g_nStatic is nonzero; plain objects
    // never do.
    if (g_nStatic == 0) return;
    CPRender* render = GetRender();
    SmartPtr<CPRenderBlock> block = render ? render->GetStaticBlock() : nullptr;
    if (!block) return;
    for (const auto& object : lodObjects)
        block->AddObjectTree(object.Get());
}

void CPLevelBranch::Fill(const ObjectList& list)
{
    // Every derived list is rebuilt from scratch, so refilling a node drops all earlier state.
    objects = list;
    materials.clear();
    plainObjects.clear();
    lodObjects.clear();
    box = CPAxisBox();
    if (objects.empty()) return;

    // The box is seeded with the first object's bounds, so Extend only grows from real bounds and
    // never from the default box. An empty list keeps the default box.
    box.minimum = objects.front()->GetVisibleBounds().minimum;
    box.maximum = objects.front()->GetVisibleBounds().maximum;
    for (const auto& object : objects)
        box.Extend(object->GetVisibleBounds());
    box.UpdateCentre();

    // Because the list is sorted and made unique, materials.size() counts distinct material
    // pointers.
    materials = MaterialsOf(objects);

    for (const auto& object : objects)
        (object->IsTreeDrawn() ? lodObjects : plainObjects).push_back(object);
}

namespace {

// The object and its subtree, as the object's tree collection lists them.
void AddMaterials(CPGameObject* part, std::vector<CPMaterial*>& out)
{
    // Only tree-drawn meshes add materials, but the recursion below visits every child regardless
    // of its own kind.
    if (part->GetRenderKind() == RENDERKIND_MESH && part->IsTreeDrawn()) {
        if (CPRenderObject* mesh = part->GetMesh())
            if (CPMaterial* material = mesh->GetMaterial().Get()) out.push_back(material);
        if (part->HasShadow() && part->GetShadowMaterial()) out.push_back(part->GetShadowMaterial().Get());
    }
    for (const auto& child : part->GetChildren())
        AddMaterials(child.Get(), out);
}

} // namespace

std::vector<CPMaterial*> CPLevelBranch::MaterialsOf(const ObjectList& list)
{
    std::vector<CPMaterial*> found;
    found.reserve(list.size());
    for (const auto& object : list)
        AddMaterials(object.Get(), found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

void CPLevelBranch::Build()
{
    if (objects.empty()) return;
    float lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis)
        lo[axis] = hi[axis] = Axis(objects.front()->GetVisibleBounds().centre, axis);
    for (const auto& object : objects) {
        for (int axis = 0; axis < 3; ++axis) {
            const float c = Axis(object->GetVisibleBounds().centre, axis);
            lo[axis] = std::min(lo[axis], c);
            hi[axis] = std::max(hi[axis], c);
        }
    }

    // The split whose halves draw with the fewest materials in all; ties keep
    // the earlier axis.
    ObjectList bestAbove, bestBelow;
    std::size_t bestCount = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // The split is the midpoint of the centre range. For example, x centres 0, 2 and 10 split
        // at 5, giving {10} above and {0, 2} below. A centre equal to the split goes below.
        const float split = (lo[axis] + hi[axis]) * 0.5f;
        ObjectList above, below;
        above.reserve(objects.size());
        below.reserve(objects.size());
        for (const auto& object : objects)
            (Axis(object->GetVisibleBounds().centre, axis) > split ? above : below).push_back(object);
        // When every centre on an axis is equal, one half is empty and that axis is skipped. If
        // all three axes are skipped, the node stays a leaf.
        if (above.empty() || below.empty()) continue;
        const std::size_t count = MaterialsOf(above).size() + MaterialsOf(below).size();
        // The first usable axis is always taken. A later axis wins only with a strictly smaller
        // count.
        if (bestAbove.empty() || count < bestCount) {
            bestAbove = std::move(above);
            bestBelow = std::move(below);
            bestCount = count;
        }
    }
    if (!bestAbove.empty()) {
        // Each child holds strictly fewer objects than this node, so the recursion ends.
        high = new CPLevelBranch();
        low = new CPLevelBranch();
        high->Fill(bestAbove);
        low->Fill(bestBelow);
    }
    if (high) {
        high->Build();
        low->Build();
    }
}

void CPLevelBranch::DrawVisible(const CPPerspectiveCamera& camera)
{
    // A node whose box is out of view culls its whole subtree. Inner nodes never draw their own
    // object lists.
    if (!camera.IsBoxVisible(box.minimum, box.maximum)) return;
    if (high) {
        high->DrawVisible(camera);
        low->DrawVisible(camera);
    } else {
        DrawLeaf();
    }
}

CPGameObject* CPLevelBranch::ChooseDetail(CPGameObject* object, const D3DXVECTOR3* eye)
{
    const auto& details = object->GetLevelsOfDetail();
    if (details.size() < 2 || !eye) return object;
    const float view = float(g_nDistance);
    const float viewSquared = view * view;
    const D3DXVECTOR3 offset = object->GetPosition() - *eye;
    const float d2 = D3DXVec3LengthSq(&offset);
    if (d2 > viewSquared) return nullptr;
    float limit = viewSquared;
    // The bands run from the last detail down to index 1. With a view of 100 and details[1] at 30
    // and details[2] at 60, a distance of 80 picks details[2], 40 picks details[1], 10 falls
    // through to the object itself, and 120 returned null above. details[0] is never chosen.
    for (std::size_t i = details.size() - 1; i >= 1; --i) {
        const float m = float(details[i].distance);
        if (d2 <= limit && d2 > m * m) return details[i].object; // may be null: nothing drawn
        limit = m * m;
    }
    return object;
}

void CPLevelBranch::DrawLeaf()
{
    CPRender* render = GetRender();
    CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr;
    if (!block) return;
    // The count includes level-of-detail objects that ChooseDetail may then skip.
    render->AddDrawnObjects(std::int32_t(objects.size()));
    for (const auto& object : plainObjects)
        block->AddObjectTree(object.Get());
    // With no main camera the eye is null, and ChooseDetail returns each object unchanged.
    const D3DXVECTOR3* eye = MainCamera ? &MainCamera->GetEye() : nullptr;
    for (const auto& object : lodObjects)
        if (CPGameObject* model = ChooseDetail(object.Get(), eye)) block->AddObjectTree(model);
}

bool CPLevelBranch::IntersectRay(LevelRayQuery& query)
{
    if (!box.IntersectsSegment(query.start, query.direction, query.distance)) return false;
    if (high) {
        // Both children are called before combining the results. A short-circuit || would skip the
        // low child after a hit in the high child, so the query could miss a nearer hit there.
        const bool hitHigh = high->IntersectRay(query);
        const bool hitLow = low->IntersectRay(query);
        return hitHigh || hitLow;
    }
    bool hit = false;
    for (const auto& object : objects)
        if (object->IntersectRay(query)) hit = true;
    return hit;
}

void CPLevelBranch::CollectInSphere(const D3DXVECTOR3& centre, float radius, ObjectList& out)
{
    // Pruning uses the node box built from visible bounds, while leaves test each object's
    // collision bounds.
    if (!box.IntersectsSphere(centre, radius)) return;
    if (high) {
        high->CollectInSphere(centre, radius, out);
        low->CollectInSphere(centre, radius, out);
        return;
    }
    for (const auto& object : objects)
        if (object->GetCollisionBounds().IntersectsSphere(centre, radius)) out.push_back(object);
}

void CPLevelBranch::DeactivatePlain()
{
    // Only this node's plain list is deactivated; the call does not recurse into children.
    for (const auto& object : plainObjects)
        object->Deactivate();
}

void CPLevelBranch::Clear()
{
    // Children are cleared before their pointers are dropped. The box is left as it was.
    if (high) high->Clear();
    if (low) low->Clear();
    high = nullptr;
    low = nullptr;
    objects.clear();
    plainObjects.clear();
    lodObjects.clear();
    materials.clear();
}
