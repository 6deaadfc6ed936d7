/*
 * Spawns one bullet impact at a point. Ten short-lived streaking sparks fly in random directions
 * within 70 degrees of +Z and are pulled back along -Z. Two fading flashes follow, built from one
 * reused descriptor, and then a positional sound.
 */
#include "Weapons/BulletHit.h"

#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Weapons/PShot.h"

#include <cmath>

namespace {

constexpr float DEGREES = D3DX_PI / 180.0f;

} // namespace

void SpawnBulletHit(const D3DXVECTOR3& position)
{
    ParticleDesc spark;
    spark.name = "iskra";
    spark.position = position;
    spark.lifetime = 0.2f;
    spark.fade = true;
    spark.streak = true;
    spark.acceleration = D3DXVECTOR3(0, 0, -4.8f);
    for (int i = 0; i < 10; ++i) {
        spark.size = 0.01f + 0.025f * ShotRandom();
        // Yaw is a whole degree from 0 to 359 and tilt from 0 to 69 away from +Z. For example, a
        // tilt of 60 degrees puts cos 60 = 0.5 of the speed into the upward component.
        const float yaw = float(plat::Rand() % 360) * DEGREES;
        const float tilt = float(plat::Rand() % 70) * DEGREES;
        const float speed = 0.2f + 1.5f * ShotRandom();
        spark.velocity = speed * D3DXVECTOR3(std::sin(tilt) * std::cos(yaw), std::sin(tilt) * std::sin(yaw),
                                             std::cos(tilt));
        IPParticleEmitter::Emit(spark);
    }

    ParticleDesc flash;
    flash.name = "iskra2";
    flash.position = position;
    flash.size = 0.25f * (1.0f + ShotRandom());
    flash.lifetime = 0.25f;
    flash.fade = true;
    IPParticleEmitter::Emit(flash);

    // Reuses the flash descriptor, so position, lifetime and fade carry over and only the name and
    // size change.
    flash.name = "pil3";
    flash.size = 0.1f + 0.25f * ShotRandom();
    IPParticleEmitter::Emit(flash);

    PlayNamedSound("bullet_hit", &position);
}
