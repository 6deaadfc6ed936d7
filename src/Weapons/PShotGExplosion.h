// The ground explosion: the explosion with debris models thrown out of it.
// Each piece is a model carried as a child; at launch it gets a random
// flight velocity and tumbling rate, and while the explosion lasts it drops
// a short "gib1" particle along its flight path. The models are drawn where
// they were loaded, as children of the explosion; only the trails follow
// the flight.
#pragma once

#include "Weapons/PShotSExplosion.h"

class CPShotGExplosion : public CPShotSExplosion {
public:
    // Trails are dropped in frames where more than this has gathered.
    static constexpr float TRAIL_INTERVAL = 0.04f;

    explicit CPShotGExplosion(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // debris models "a,b" (".rdf" appended; a name that loads nothing is
    // skipped), then the explosion's parameters.
    bool Setup(const std::vector<std::string>& parameters) override;
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    std::size_t GetPieceCount() const { return m_offsets.size(); }
    const std::vector<D3DXVECTOR3>& GetOffsets() const { return m_offsets; }
    const std::vector<D3DXVECTOR3>& GetVelocities() const { return m_velocities; }
    const std::vector<D3DXVECTOR3>& GetAngles() const { return m_angles; }

private:
    void SizePieces(std::size_t count);

    std::vector<D3DXVECTOR3> m_angles;
    std::vector<D3DXVECTOR3> m_spinRates;
    std::vector<D3DXVECTOR3> m_offsets;
    std::vector<D3DXVECTOR3> m_velocities;
    float m_timer = 0;
};
