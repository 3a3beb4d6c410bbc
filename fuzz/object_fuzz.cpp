// Fuzz target for the object file loader: any bytes must load or fail with a
// message, never read or write out of range. No renderer: nothing reaches GL.
#include "anim/object_evaluation.h"
#include "config/engine_config.h"
#include "object/object.h"
#include "scene/object_setup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool configured = [] {
        varneth::SetConfigDefaults(&varneth::gConfig);
        return true;
    }();
    (void)configured;
    varneth::Object object("", nullptr);
    if (varneth::LoadObjectBytes(object, data, size, "")) {
        varneth::UpdateObject(object, object.GetCamera(0), 7.5f);
        const float eye[3] = {0, 0, 0};
        for (int g = 0; g < object.Count(varneth::Object::kLodGroups); ++g) object.ChooseLOD(g, 0, eye);
    }
    return 0;
}
