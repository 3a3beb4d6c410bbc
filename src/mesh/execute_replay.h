#pragma once
// Replaying a prepared geometry's ExecuteList for one draw pass: the state
// commands select materials (which also decide the pass each block belongs
// to) and bind textures; draw blocks of the requested pass are drawn from the
// geometry's vertex buffer, or called as the GL display lists compiled from
// them. The object's materials and textures are read, not owned; the
// statistics may be null.

#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

struct FrameStats;
struct Geometrie;
struct Material;
struct TextureRecord;

// The depth writes, blend mode and pass a material draws with.
struct PassChoice {
    int32_t depthWrite;  // SwitchMode: 1 off, 2 on
    int32_t blend;       // BlendMode
    int32_t pass;        // 0 opaque, 1 blended
};

// nodeVisibility below 1 or a transparency above 0 make the material
// translucent; force (the lit pass) draws additively in pass 0.
PassChoice ChoosePass(const Material& material, float nodeVisibility, bool force);

struct ReplayTables {
    const std::vector<std::unique_ptr<Material>>* materials = nullptr;
    const std::vector<std::unique_ptr<TextureRecord>>* textures = nullptr;
};

// Immediate mode (or display lists when the geometry has them). The vertex
// buffer must already be selected when no display lists exist.
void ReplayExecuteList(Geometrie& geometry, const ReplayTables& tables, FrameStats* stats, int pass, bool force);

// One GL display list per draw block, compiled from the geometry's vertex
// buffer (selected here). Does nothing when lists exist already.
void CompileDisplayLists(Geometrie& geometry);

} // namespace varneth
