/*
 * Loads a set file of area values and cloud records, creating one Cloud per record, and moves
 * those clouds each frame by the shared drift. Load fills both clouds, which owns each Cloud, and
 * cloudList, which the loops walk. SetGrowing puts every cloud into a set transition. Update then
 * counts settled clouds until the grow or shrink ends, and a finished shrink sets finished for
 * Skyscape to read. Outside a transition, a wrapping set takes each cloud that leaves the area
 * through fade out, jump across and fade in.
 */
#include "VuzeridEvu/CloudSet.h"

#include "VuzeridEvu/CloudSchedule.h"
#include "VuzeridEvu/SkyFileReader.h"
#include "VuzeridEvu/SkySharedState.h"

#include <cmath>

CloudSet::CloudSet() = default;
CloudSet::~CloudSet() = default;

void CloudSet::Load(const std::string& name)
{
    SkyFileReader file(CloudFilePath(name));
    // An unreadable file leaves cloudList empty, and an empty set settles on its first Update
    // because 0 settled equals its size of 0.
    if (!file.IsOpen()) return;
    file.NextLine(), offset = file.Vector();
    file.NextLine(), driftFactor = file.Float();
    file.NextLine(), wrap = file.Int();
    file.NextLine(), areaCentre = file.Vector();
    file.NextLine(), areaHalfSize = file.Float();
    const std::size_t count = file.NextCount();
    for (std::size_t i = 0; i < count; ++i) {
        file.NextLine();
        const std::string cloudName = file.Name();
        file.NextLine();
        const D3DXVECTOR3 base = file.Vector();
        file.NextLine();
        const float cloudScale = file.Float();
        file.NextLine();
        const float cloudAngle = file.Float();
        file.NextLine();
        const float unused = file.Float();

        // The Cloud lives on the heap, so the raw pointer kept in cloudList stays valid as both
        // vectors grow.
        auto cloud = std::make_unique<Cloud>();
        cloud->Load(cloudName, cloudScale, cloudAngle);
        cloud->basePosition = base;
        // The drawn position starts at the file's base point shifted by the set offset;
        // StartScheduleEntry restores the same sum when the set returns.
        cloud->position = base + offset;
        cloudList.push_back(cloud.get());
        clouds.emplace_back(std::move(cloud), unused);
    }
}

void CloudSet::SetGrowing(bool grow, bool reset)
{
    growing = grow ? 1 : 0;
    shrinking = grow ? 0 : 1;
    for (Cloud* cloud : cloudList) {
        cloud->fadingOut = grow ? 0 : 1;
        cloud->fadingIn = grow ? 1 : 0;
        if (reset) {
            cloud->fadeA = grow ? 255.0f : 0.0f;
            cloud->fadeB = grow ? 0.0f : 255.0f;
        }
        cloud->fading = 1;
        // setTransition makes Update count this cloud towards settling instead of wrapping it.
        cloud->setTransition = 1;
    }
}

namespace {

// Moves a coordinate that left the area by whole widths of the area, back
// against the drift.
float WrapAcross(float d, float drift, float r)
{
    // With r = 100 and d = 120, floor(1.2 + 0.5) = 1, so jump = 200 and a cloud moving in +x comes
    // back at -80.
    const float jump = 2 * r * std::floor(std::fabs(d) / r + 0.5f);
    if (drift > 0 && d > r) return d - jump;
    if (drift < 0 && d < -r) return d + jump;
    return d;
}

} // namespace

void CloudSet::Update(float dt, VolumeClouds& volumeClouds)
{
    const SkySharedState& shared = GetSkySharedState();
    const D3DXVECTOR3& drift = shared.cloudDrift;
    const float r = areaHalfSize;
    std::size_t settled = 0;

    for (Cloud* cloud : cloudList) {
        // The step is the shared drift times dt, the set's driftFactor and the shared
        // cloudTimeScale.
        D3DXVECTOR3 moved = cloud->position + drift * (dt * driftFactor * shared.cloudTimeScale);
        // During a grow or shrink no cloud wraps; each one whose fade has ended counts as settled.
        if (cloud->setTransition) {
            if (!cloud->fading) ++settled;
        } else if (wrap && !cloud->fading && r > 0) {
            float dx = moved.x - areaCentre.x, dy = moved.y - areaCentre.y;
            if (!cloud->fadingIn && !cloud->fadingOut) {
                // A steady cloud past any edge of the square area starts fading out where it is.
                if (dx > r || dx < -r || dy > r || dy < -r) {
                    cloud->fadingOut = 1, cloud->fadingIn = 0;
                    cloud->fadeA = 0, cloud->fadeB = 255;
                    cloud->fading = 1;
                }
            } else if (cloud->fadingOut) {
                // The fade out has ended, so the cloud jumps back across the area, out of sight,
                // and starts fading in.
                dx = WrapAcross(dx, drift.x, r);
                dy = WrapAcross(dy, drift.y, r);
                moved.x = areaCentre.x + dx;
                moved.y = areaCentre.y + dy;
                cloud->fadingOut = 0, cloud->fadingIn = 1;
                cloud->fadeA = 255, cloud->fadeB = 0;
                cloud->fading = 1;
            } else {
                // The fade in has ended: the cloud is steady again and can be caught by the edge
                // test.
                cloud->fadingIn = 0, cloud->fadingOut = 0;
                cloud->fading = 0;
            }
        }
        cloud->position = moved;
        cloud->Update(dt, volumeClouds);
    }

    // When every cloud has settled the transition ends. A shrink also marks the set finished, and
    // Skyscape drops finished sets from its active list.
    if ((growing || shrinking) && settled == cloudList.size()) {
        if (shrinking) finished = 1;
        growing = 0;
        shrinking = 0;
        for (Cloud* cloud : cloudList)
            cloud->setTransition = 0;
    }
}
