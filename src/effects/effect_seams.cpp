/*
 * Supplies the particle and flare callbacks that the object drawing reaches through
 * ObjectEffectSeams. RegisterEffectSeams fills the struct with them and hands it over with
 * SetObjectEffectSeams.
 */
#include "effects/effect_seams.h"

#include "effects/flare_system.h"
#include "effects/particle_system.h"
#include "mesh/object_drawing.h"
#include "object/camera.h"
#include "object/object.h"

namespace varneth {

namespace {

// With reset, each system restarts on the object's nodes before this same call's update, so a
// reset still advances by seconds. Empty slots are skipped.
void AdvanceParticles(Object& object, float seconds, bool reset)
{
    for (auto& system : object.particleSystems) {
        if (!system) continue;
        if (reset) system->Restart(object.nodes);
        system->Update(object.nodes, seconds);
    }
}

// A null camera passes a null view matrix to every system.
void DrawParticles(Object& object, const Camera* camera, FrameStats*)
{
    const Matrix43* view = camera ? &camera->viewMatrix : nullptr;
    for (auto& system : object.particleSystems) {
        if (system) system->Draw(view);
    }
}

void HandOffFlares(Object& object, const Camera*, int lightCount, Light* const* lights)
{
    if (object.flares) object.flares->Collect(lightCount, lights, object.textures);
}

} // namespace

void RegisterEffectSeams()
{
    ObjectEffectSeams seams;
    seams.advanceParticles = AdvanceParticles;
    seams.drawParticles = DrawParticles;
    seams.handOffFlares = HandOffFlares;
    SetObjectEffectSeams(seams);
}

} // namespace varneth
