// The vehicles a level drives along its splines without physics: traffic on
// the lanes, the chase car, trucks and fighters on the course path. This is
// where they are made and put in place while the level loads.
#include "Level/PLevel.h"

#include "Core/Utils.h"
#include "Level/PLevelFile.h"
#include "Platform/System/System.h"
#include "World/PRenderObjectLoader.h"

#include <algorithm>
#include <cmath>

namespace {

// Vehicles and mission checkpoints.
constexpr std::int32_t VEHICLE_LAYER = 20;
constexpr std::int32_t VEHICLE_PRIORITY = 200;
// A lane candidate must be nearer than this.
constexpr float LANE_SEARCH = 10000.0f;

// Empties a vehicle slot. The vehicle it held leaves play first: replaced by
// a later record, or left without a spline to drive, it would otherwise keep
// its animation, particle and script tasks running past the level's stop.
void ClearSlot(LevelVehicleSlot& slot)
{
    if (slot.vehicle) slot.vehicle->Deactivate();
    slot = LevelVehicleSlot();
}

struct TrafficModel {
    const char* file;
    bool big;
};

const TrafficModel TRAFFIC_MODELS[20] = {
    {"lada07_.rdf", false}, {"lada08_.rdf", false}, {"liaz.rdf", true},   {"bmw.rdf", false},
    {"volk.rdf", false},    {"audi.rdf", false},    {"kamaz.rdf", true},  {"lada10_.rdf", false},
    {"gazel.rdf", true},    {"mers.rdf", false},    {"zil.rdf", true},    {"lada99_.rdf", false},
    {"lancerx.rdf", false}, {"lancer.rdf", false},  {"rover.rdf", false}, {"aveo.rdf", false},
    {"iq.rdf", false},      {"opel.rdf", false},    {"tesla.rdf", false}, {"twingo.rdf", false},
};

// When set, LoadModel hands every load to this maker and never touches the render loader.
// SetModelMaker(nullptr) brings the loader back.
CPLevel::ModelMaker g_modelMaker = nullptr;

void HidePart(CPGameObject& vehicle, const char* name)
{
    if (SmartPtr<CPGameObject> part = vehicle.FindByName(name)) part->SetVisible(false);
}

// The larger of the box's x and y half extents.
float ContactRadius(const CPGameObject& vehicle)
{
    // The z extent is left out. For example, half extents (1.0, 2.3, 0.8) give a radius of 2.3.
    const D3DXVECTOR3& half = vehicle.GetBoundingBox().halfExtents;
    return std::max(half.x, half.y);
}

} // namespace

void CPLevel::SetModelMaker(ModelMaker maker)
{
    g_modelMaker = maker;
}

SmartPtr<CPGameObject> CPLevel::LoadModel(const std::string& file, std::int32_t layer, bool showProgress,
                                          float progressStart, float progressSpan)
{
    // The maker receives only the file and the layer. The progress arguments are dropped on this
    // path.
    if (g_modelMaker) return g_modelMaker(file, layer);
    SmartPtr<CPGameObject> model;
    // Without a loader instance the pointer comes back empty, and every caller here treats that as
    // a failed load.
    if (CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance())
        loader->LoadRenderObject(model, file, layer, showProgress, progressStart, progressSpan);
    return model;
}

// Sets the vehicle's position from slot.distance, raised by raise, and its rotation from the
// spline direction d there. Pitch is the angle between d and its horizontal part f, negative while
// the spline climbs. Yaw comes from facing·f.y, with its sign from facing·f.x. With f=(1,0,0),
// facing 1 gives yaw −π/2 and facing −1 gives +π/2, so the sign of facing turns the vehicle end
// for end.
void CPLevel::PlaceOnSpline(LevelVehicleSlot& slot, const CPSpline& spline, float facing, float raise)
{
    D3DXVECTOR3 point(0, 0, 0), d(0, 1, 0);
    spline.GetPointAtDistance(slot.distance, point, d);
    point.z += raise;

    D3DXVECTOR3 n, f(d.x, d.y, 0.0f);
    D3DXVec3Normalize(&n, &d);
    D3DXVec3Normalize(&f, &f);
    // The clamp keeps rounding from pushing the dot product outside the domain of acos.
    float pitch = std::fabs(std::acos(std::clamp(D3DXVec3Dot(&f, &n), -1.0f, 1.0f)));
    if (d.z > 0.0f) pitch = -pitch;
    const D3DXVECTOR3 side(-f.y, f.x, 0.0f);
    float yaw = std::fabs(std::acos(std::clamp(facing * f.y, -1.0f, 1.0f)));
    if (facing * f.x > 0.0f) yaw = -yaw;

    D3DXMATRIX r1, r2, m;
    D3DXMatrixRotationAxis(&r1, &side, pitch);
    D3DXMatrixRotationZ(&r2, yaw);
    // With D3DX row vectors, r2 is applied first: the yaw about z, then the pitch about the
    // horizontal side axis.
    D3DXMatrixMultiply(&m, &r2, &r1);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationMatrix(&rotation, &m);

    slot.pitch = pitch;
    slot.yaw = yaw;
    CPGameObject& vehicle = *slot.vehicle;
    vehicle.SetPosition(point);
    vehicle.SetRotation(rotation);
    vehicle.UpdateTransform();
    // Cells are 5 units wide and truncated toward zero. x=12.7 gives cell 2, and both −3 and 3
    // give cell 0.
    slot.cellX = std::int32_t(point.x * 0.2f);
    slot.cellY = std::int32_t(point.y * 0.2f);
}

void CPLevel::PlaceTraffic(std::int32_t group)
{
    const std::int32_t lanes = std::clamp(laneCount, 1, 4);
    const std::int32_t cars = std::clamp(carsCount, 0, TRAFFIC_SLOTS);
    // Example: 10 cars on 3 lanes give perLane 3. A lane keeps accepting while it holds at most 3,
    // so it can reach 4. The total room of 12 is never below the car count.
    const std::int32_t perLane = cars / lanes;
    // A start of −1 lets the first car of each lane take any model.
    std::int32_t placedCount[4] = {}, acceptedCount[4] = {}, lastModel[4] = {-1, -1, -1, -1};
    LevelVehicleSlot* slots = trafficSlots[group];

    for (std::int32_t i = 0; i < cars; ++i) {
        // Lanes fill evenly: one may take a car while it holds at most the
        // even share. The lanes together always have room for every car.
        auto drawLane = [&] { return std::min(plat::Rand() % lanes, 3); };
        std::int32_t lane = drawLane();
        while (acceptedCount[lane] > perLane)
            lane = drawLane();
        ++acceptedCount[lane];

        LevelVehicleSlot& slot = slots[i];
        // The slot is reset even when its lane turns out unusable, so leftover state from an
        // earlier pass never stays.
        slot = LevelVehicleSlot();
        slot.lane = lane;
        slot.group = group;
        const SmartPtr<CPSpline>& spline = laneSplines[group][lane];
        // The lane still counts the car as accepted. The slot stays inactive with no vehicle.
        if (!IsDrivable(spline)) continue;
        const float length = spline->totalLength;
        const float spacing = length / float(std::max(1, perLane));
        const float direction = laneDirection[group][lane];
        slot.lineCursor = spline->firstLine;
        slot.active = 1;
        // Cars step back against the lane's direction, half a spacing off the start. Length 1000
        // with 4 cars per lane gives spacing 250. With direction 1 the first two cars land at 875
        // and 625; with direction −1 they land at 125 and 375.
        float distance = -(float(placedCount[lane]) * direction * spacing) - 0.5f * spacing;
        distance = std::fmod(distance, length);
        if (distance < 0.0f) distance += length;
        // This catches a wrapped value that rounds up to length, and a NaN.
        if (!(distance < length)) distance = 0.0f;
        slot.distance = distance;
        ++placedCount[lane];
        // With speed −1 the facing passed to PlaceOnSpline equals the lane direction.
        slot.speed = -1.0f;

        // The model is redrawn until it differs from the one last placed in the same lane.
        std::int32_t model = plat::Rand() % 20;
        while (model == lastModel[lane])
            model = plat::Rand() % 20;
        lastModel[lane] = model;
        slot.vehicle = LoadModel(TRAFFIC_MODELS[model].file, VEHICLE_LAYER);
        // placedCount was already raised, so a failed load leaves a gap in the lane.
        if (!slot.vehicle) {
            slot.active = 0;
            continue;
        }
        slot.big = TRAFFIC_MODELS[model].big ? 1 : 0;
        CPGameObject& vehicle = *slot.vehicle;
        vehicle.Activate(VEHICLE_PRIORITY);
        // At night the part named "lights" is hidden; by day "headlights" and "lights2" are. A
        // missing part is simply skipped.
        if (nightMode) {
            HidePart(vehicle, "lights");
        } else {
            HidePart(vehicle, "headlights");
            HidePart(vehicle, "lights2");
        }
        // Traffic may drift its full contact radius off the lane. The chase car may drift 0.2 of
        // it and path vehicles 0.1.
        slot.contactRadius = slot.maxOffset = ContactRadius(vehicle);
        PlaceOnSpline(slot, *spline, direction * slot.speed * -1.0f, 0.0f);

        // A car drawn onto another one stays out of play.
        for (std::int32_t j = 0; j < i; ++j) {
            const LevelVehicleSlot& other = slots[j];
            // The vehicle stays loaded and activated but hidden and inactive. Distances are
            // compared without wrapping around the spline's ends.
            if (other.vehicle && other.lane == lane && std::fabs(slot.distance - other.distance) < 2.0f) {
                slot.active = 0;
                vehicle.SetVisible(false);
                break;
            }
        }
    }
}

// Scans lanes 0–2 of both groups and keeps the one with the smallest |radius| the lookup leaves,
// if that is under LANE_SEARCH. When nothing qualifies, group and lane keep their old values and
// the result is false.
bool CPLevel::FindNearestLane(CPGameObject& vehicle, std::int32_t& group, std::int32_t& lane)
{
    float best = LANE_SEARCH;
    bool found = false;
    for (std::int32_t g = 0; g < 2; ++g) {
        for (std::int32_t l = 0; l < 3; ++l) {
            const SmartPtr<CPSpline>& spline = laneSplines[g][l];
            if (!spline || !spline->IsUsable()) continue;
            float radius = LANE_SEARCH;
            // Each lookup starts from the spline's first line in a local cursor, so no slot's
            // cursor moves.
            CPLine* cursor = spline->firstLine;
            spline->GetNearestLineAngle(vehicle.GetPosition(), radius, 0, cursor);
            if (std::fabs(radius) < best) {
                best = std::fabs(radius);
                group = g;
                lane = l;
                found = true;
            }
        }
    }
    return found;
}

bool CPLevel::LoadSlotVehicle(LevelVehicleSlot& slot, const std::string& model, const D3DXVECTOR3& position,
                              const D3DXQUATERNION& rotation)
{
    // ClearSlot resets every field of the slot, so callers restore what must survive the call. On
    // a failed load the slot is left empty.
    ClearSlot(slot);
    slot.vehicle = LoadModel(model + ".rdf", VEHICLE_LAYER);
    if (!slot.vehicle) return false;
    CPGameObject& vehicle = *slot.vehicle;
    vehicle.Activate(VEHICLE_PRIORITY);
    // Only the headlights are hidden here, and only by day. Unlike traffic, "lights" and "lights2"
    // stay visible.
    if (!nightMode) HidePart(vehicle, "headlights");
    slot.contactRadius = ContactRadius(vehicle);
    vehicle.SetPosition(position);
    vehicle.SetRotation(rotation);
    vehicle.UpdateTransform();
    return true;
}

void CPLevel::TrackWithMarker(CPGameObject* object, int marker)
{
    if (minimap) minimap->SetMarkerObject(object, marker);
}

void CPLevel::SpawnChaseCar(const std::string& model, const D3DXVECTOR3& position,
                            const D3DXQUATERNION& rotation)
{
    LevelVehicleSlot& slot = chaseSlot;
    if (!LoadSlotVehicle(slot, model, position, rotation)) return;
    // The returned flag is not checked. If no lane is found, the group and lane left by the slot's
    // reset decide, and the IsDrivable test below settles it.
    FindNearestLane(*slot.vehicle, slot.group, slot.lane);
    const SmartPtr<CPSpline>& spline = laneSplines[slot.group][slot.lane];
    // No lane to drive on: no chase car.
    if (!IsDrivable(spline)) {
        ClearSlot(slot);
        return;
    }
    slot.maxOffset = 0.2f * slot.contactRadius;
    slot.active = 1;
    slot.speed = -1.0f;
    slot.lineCursor = spline->firstLine;
    spline->FindDistanceNear(position, slot.distance, 4.0f);
    const float direction = laneDirection[slot.group][slot.lane];
    // The chase car faces along its lane just as traffic does.
    PlaceOnSpline(slot, *spline, direction * slot.speed * -1.0f, 0.0f);
    TrackWithMarker(slot.vehicle.Get(), 1);
}

bool CPLevel::SpawnOnPath(LevelVehicleSlot& slot, const std::string& model, const D3DXVECTOR3& position,
                          const D3DXQUATERNION& rotation, float speed, float raise)
{
    // SpawnFighter sets these just before this call. LoadSlotVehicle's reset would wipe them, so
    // they are saved here and put back afterwards.
    const float height = slot.fighterHeight, value = slot.fighterValue;
    if (!LoadSlotVehicle(slot, model, position, rotation)) return false;
    slot.fighterHeight = height;
    slot.fighterValue = value;
    // Trucks and fighters drive the course path: none without one.
    if (!IsDrivable(pathSpline)) {
        ClearSlot(slot);
        return false;
    }
    slot.maxOffset = 0.1f * slot.contactRadius;
    slot.active = 1;
    slot.speed = speed;
    slot.offsetWeight = 1.0f;
    pathSpline->FindDistanceNear(position, slot.distance, 15.0f);
    // Facing is −speed: trucks (speed −1) face +1, and fighters with speed 1 face −1.
    PlaceOnSpline(slot, *pathSpline, -speed, raise);
    return true;
}

void CPLevel::SpawnTruck(const std::string& model, const D3DXVECTOR3& position,
                         const D3DXQUATERNION& rotation, std::int32_t slotIndex)
{
    if (slotIndex < 0 || slotIndex >= TRUCK_SLOTS) return;
    LevelVehicleSlot& slot = truckSlots[slotIndex];
    // Trucks are lifted by the level's flyHeight.
    if (SpawnOnPath(slot, model, position, rotation, -1.0f, flyHeight))
        TrackWithMarker(slot.vehicle.Get(), 1);
}

// The tractor and its three trailers take truck slots 1–4 at one spawn point. Only each trailer's
// distance is then moved back. For example, a front at 100 with radii 6 and 5 and gap 1.5 puts the
// trailer at 109.5. Its transform is left where PlaceOnSpline put it.
void CPLevel::SpawnLongTruck(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation)
{
    static const char* const parts[4] = {"peterbilt", "peterbilt_trailer", "peterbilt_trailer02",
                                         "peterbilt_trailer03"};
    for (std::int32_t k = 0; k < 4; ++k)
        SpawnTruck(parts[k], position, rotation, k + 1);
    // Each trailer hangs behind the one in front.
    static const float gaps[3] = {1.5f, 0.2f, 0.2f};
    for (std::int32_t k = 2; k <= 4; ++k) {
        const LevelVehicleSlot& front = truckSlots[k - 1];
        LevelVehicleSlot& trailer = truckSlots[k];
        if (front.vehicle && trailer.vehicle)
            trailer.distance = front.distance + front.contactRadius + trailer.contactRadius - gaps[k - 2];
    }
    // Each SpawnTruck call pointed marker 1 at its own part. This points it back at the tractor,
    // or clears it if the tractor failed to load.
    TrackWithMarker(truckSlots[1].vehicle.Get(), 1);
}

void CPLevel::SpawnFighter(const std::string& model, const D3DXVECTOR3& position,
                           const D3DXQUATERNION& rotation, std::int32_t index, float height, float value)
{
    // Ten slots; fighters beyond them are left out.
    if (index < 0 || index >= FIGHTER_SLOTS) return;
    LevelVehicleSlot& slot = fighterSlots[index];
    slot.fighterHeight = height;
    slot.fighterValue = value;
    const float speed = levelIndex == 8 ? 1.0f : -1.0f;
    // Only fighters 0–4 get a marker, numbered 2 to 6.
    if (SpawnOnPath(slot, model, position, rotation, speed, height) && index < 5)
        TrackWithMarker(slot.vehicle.Get(), index + 2);
}

void CPLevel::AddMissionCheckpoint(const std::string& name, float x, float y, float z, float qx, float qy,
                                   float qz, float qw)
{
    // The model name and the numbers all come from the checkpoint's name. An empty model or a
    // failed load adds no record.
    const MissionCheckpointName parts = DecodeMissionCheckpointName(name);
    MissionCheckpoint record;
    if (parts.model.empty()) return;
    record.object = LoadModel(parts.model + ".rdf", VEHICLE_LAYER);
    if (!record.object) return;
    record.digits = parts.digits;
    record.number = parts.number;
    record.timer = parts.timer;
    record.radius = parts.radius;
    record.helpShown = false;
    CPGameObject& object = *record.object;
    // Checkpoints start hidden and are never activated here.
    object.SetVisible(false);
    object.SetPosition(D3DXVECTOR3(x, y, z));
    // The vector part is negated, giving the conjugate quaternion; for a unit quaternion that is
    // the inverse rotation.
    object.SetRotation(D3DXQUATERNION(-qx, -qy, -qz, qw));
    object.UpdateTransform();
    // Records keep the order of the calls.
    missionCheckpoints.push_back(std::move(record));
}
