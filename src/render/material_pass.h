#pragma once
// MaterialPass: the fragment set-up of one material, built once at load:
// NVIDIA register combiners (type 3), an ATI fragment shader (type 4) or
// plain texture-environment modes (type 0), chosen from the driver. Keeps
// its constant colours (C0 ambient, C1 diffuse, C2 specular) in step with the
// material, the global ambient and the first light. Given: the owner's
// RenderState and GLExtensions (not owned); material, ambient and light are
// records of their owners, only pointed at.

#include <cstdint>

namespace varneth {

class RenderState;
struct GLExtensions;
struct MaterialParams;
struct LightParams;

class MaterialPass {
public:
    static constexpr int32_t kTypeTextureEnv = 0;
    static constexpr int32_t kTypeRegisterCombiners = 3;
    static constexpr int32_t kTypeFragmentShader = 4;

    MaterialPass(RenderState* owner, const GLExtensions* extensions);
    ~MaterialPass();
    MaterialPass(const MaterialPass&) = delete;
    MaterialPass& operator=(const MaterialPass&) = delete;

    // Chooses the type for the material and generates its shader if any.
    void Build(const MaterialParams* material);
    // Sets up the fragment pipeline for drawing with this pass.
    void Apply(const MaterialParams* material);
    void SetPassMaterial(const MaterialParams* material);
    void SetPassAmbient(const float* colour);
    void SetPassLight(const LightParams* light);
    void ReleasePass();
    // The glow effect's own program: (texture 0 - C0) x C1, alpha 1.
    void BuildGlowProgram();
    void SetGlowConstants(float threshold, float gain);

    int32_t Type() const { return type_; }
    uint32_t Shader() const { return shader_; }
    const float* Constant(int index) const { return constants_[index]; }
    // The fragment-shader specular exponent for a cosine power (1 to 64).
    static int SpecularExponent(float cosinePower);

private:
    void UpdateConstants();
    void LoadConstants();
    void EmitFragmentProgram(const MaterialParams* material);
    void ApplyCombiners(const MaterialParams* material);
    void ApplyTextureEnv(const MaterialParams* material);

    const GLExtensions* extensions_ = nullptr;
    RenderState* owner_ = nullptr;
    int32_t type_ = kTypeTextureEnv;
    uint32_t shader_ = 0xFFFFFFFFu;
    const MaterialParams* material_ = nullptr;
    const float* ambient_ = nullptr;
    const LightParams* light_ = nullptr;
    float constants_[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
};

} // namespace varneth
