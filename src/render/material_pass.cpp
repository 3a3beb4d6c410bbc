/*
 * Sets up the per-pixel stage for one material along one of three paths: fixed-function texture
 * environments, an ATI fragment shader compiled once in Build, or NVIDIA register combiners
 * reprogrammed on each Apply. Build chooses the path: only materials with slot 3 or 4 leave the
 * texture-environment path, and only when an extension allows it. The colour constants (ambient,
 * diffuse and specular products) are recomputed whenever the material, ambient colour or light is
 * set. They reach GL at once if this pass is the owner's current one, and otherwise on Apply.
 * BuildGlowProgram makes a separate threshold-and-gain shader fed by SetGlowConstants.
 */
#include "render/material_pass.h"

#include "platform/gl_api.h"
#include "render/gl_extensions.h"
#include "render/light_params.h"
#include "render/material_params.h"
#include "render/gpu_resources.h"
#include "render/render_state.h"

#include <algorithm>

namespace varneth {

namespace {

constexpr GLuint kExpand = GL_2X_BIT_ATI | GL_BIAS_BIT_ATI;  // 0..1 to -1..1

GLuint Reg(int i)
{
    return GL_REG_0_ATI + static_cast<GLuint>(i);
}

// Holds each colour product to 0..1; for example, a light diffuse of 1.5 times a material diffuse
// of 0.8 gives 1.2, sent as 1.
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Shorthands for the ATI operations: colour ops write all three channels.
void ColourOp1(GLenum op, GLuint dst, GLuint mod, GLuint a, GLuint aRep, GLuint aMod)
{
    qgl.ColorFragmentOp1ATI(op, dst, GL_NONE, mod, a, aRep, aMod);
}
void ColourOp2(GLenum op, GLuint dst, GLuint mod, GLuint a, GLuint aRep, GLuint aMod, GLuint b, GLuint bRep, GLuint bMod)
{
    qgl.ColorFragmentOp2ATI(op, dst, GL_NONE, mod, a, aRep, aMod, b, bRep, bMod);
}
void ColourOp3(GLenum op, GLuint dst, GLuint a, GLuint aRep, GLuint b, GLuint bRep, GLuint c, GLuint cRep)
{
    qgl.ColorFragmentOp3ATI(op, dst, GL_NONE, GL_NONE, a, aRep, GL_NONE, b, bRep, GL_NONE, c, cRep, GL_NONE);
}
void AlphaMov(GLuint dst, GLuint a, GLuint aRep)
{
    qgl.AlphaFragmentOp1ATI(GL_MOV_ATI, dst, GL_NONE, a, aRep, GL_NONE);
}
void AlphaMul(GLuint dst, GLuint a, GLuint aRep, GLuint b, GLuint bRep)
{
    qgl.AlphaFragmentOp2ATI(GL_MUL_ATI, dst, GL_NONE, a, aRep, GL_NONE, b, bRep, GL_NONE);
}

// One register-combiner input.
void In(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping, GLenum usage)
{
    qgl.CombinerInputNV(stage, portion, variable, input, mapping, usage);
}

} // namespace

// Rounds the cosine power to a power of two from 1 to 64. Anything not above 1.5 gives 1, and NaN
// does too through the negated test. Otherwise the result is 2, doubled once per threshold passed:
// 10 passes 3 and 6 and gives 8, and anything above 48 gives 64. A power of two lets the shader
// reach it by repeated squaring.
int MaterialPass::SpecularExponent(float cosinePower)
{
    if (!(cosinePower > 1.5f)) return 1;
    int exponent = 2;
    for (float threshold : {3.0f, 6.0f, 12.0f, 24.0f, 48.0f})
        if (cosinePower > threshold) exponent *= 2;
    return exponent;
}

MaterialPass::MaterialPass(RenderState* owner, const GLExtensions* extensions)
    : extensions_(extensions), owner_(owner)
{
}

MaterialPass::~MaterialPass()
{
    ReleasePass();
}

void MaterialPass::Build(const MaterialParams* material)
{
    // Reset first, so the texture-environment path remains for a null material, a material without
    // slot 3 or 4, or a driver with neither extension.
    type_ = kTypeTextureEnv;
    // Clear errors left by earlier code so the check below sees ours only.
    for (int i = 0; i < 16 && qgl.GetError() != GL_NO_ERROR; ++i) {
    }
    if (!material) return;
    if (material->HasSlot(3) || material->HasSlot(4)) {
        if (extensions_->fragmentShader) type_ = kTypeFragmentShader;
        if (extensions_->registerCombiners) type_ = kTypeRegisterCombiners;  // combiners win
    }
    // Register combiners are written on every Apply, so only the fragment-shader path compiles
    // anything here.
    if (type_ != kTypeFragmentShader) return;
    shader_ = qgl.GenFragmentShadersATI(1);
    qgl.BindFragmentShaderATI(shader_);
    qgl.BeginFragmentShaderATI();
    int next = 0;
    // Present slots are packed onto consecutive units and registers: with slots 1, 3 and 4, unit 0
    // goes to R0, unit 1 to R1 and unit 2 to R2. EmitFragmentProgram repeats the same packing to
    // find them.
    for (int slot = 1; slot <= MaterialParams::kSlotCount; ++slot) {
        if (!material->HasSlot(slot)) continue;
        qgl.SampleMapATI(Reg(next), GL_TEXTURE0_ARB + static_cast<GLuint>(next), GL_SWIZZLE_STR_ATI);
        ++next;
    }
    EmitFragmentProgram(material);
    qgl.EndFragmentShaderATI();
    // A program over the driver's instruction limits is refused: fall back to
    // plain texture environments rather than drawing with a broken shader.
    if (qgl.GetError() != GL_NO_ERROR) {
        // Deleting the refused shader resets shader_ to the none marker; with type_ back to
        // texture environments, Apply takes the fixed-function path.
        ReleasePass();
        type_ = kTypeTextureEnv;
    }
}

void MaterialPass::EmitFragmentProgram(const MaterialParams* m)
{
    // Registers of the present slots, in slot order.
    GLuint reg[5] = {};
    // reg is indexed by slot number 1 to 4, with entry 0 unused; with slots 2 and 4 only, reg[2]
    // is R0 and reg[4] is R1.
    int next = 0;
    for (int slot = 1; slot <= MaterialParams::kSlotCount; ++slot)
        if (m->HasSlot(slot)) reg[slot] = Reg(next++);
    bool s1 = m->HasSlot(1), s2 = m->HasSlot(2), s3 = m->HasSlot(3), s4 = m->HasSlot(4);
    // base: whether R0 holds a base colour after the layer step, either sampled from slot 1 or
    // taken from slot 2 below.
    bool base = s1 || s2;
    const GLuint R0 = Reg(0), R3 = Reg(3), R4 = Reg(4), R5 = Reg(5);

    // Layer step: replace copies slot 2's colour and alpha, decal is lerp(layer alpha, layer,
    // base) and keeps the base alpha, and modulate multiplies colour and alpha. Blend, add and any
    // other mode emit nothing, so R0 keeps slot 1 alone. B is R0 here, since slot 1 is present.
    if (s2) {
        GLuint B = reg[1], L2 = reg[2];
        if (s1) {
            switch (m->layerMode) {
            case 0:
                ColourOp1(GL_MOV_ATI, R0, GL_NONE, L2, GL_NONE, GL_NONE);
                AlphaMov(R0, L2, GL_NONE);
                break;
            case 1: ColourOp3(GL_LERP_ATI, R0, L2, GL_ALPHA, L2, GL_NONE, B, GL_NONE); break;
            case 2:
                ColourOp2(GL_MUL_ATI, R0, GL_NONE, B, GL_NONE, GL_NONE, L2, GL_NONE, GL_NONE);
                AlphaMul(R0, B, GL_NONE, L2, GL_NONE);
                break;
            default: break;
            }
        } else {
            // Slot 2 is the first present slot, so L2 is already R0 and this moves it in place.
            ColourOp1(GL_MOV_ATI, R0, GL_NONE, L2, GL_NONE, GL_NONE);
            AlphaMov(R0, L2, GL_NONE);
        }
    }

    // R4 (or R0 without a base) = saturate(expanded N dot expanded primary rgb), multiplied by the
    // base if there is one. Then R0 = R0 * CON1 + CON0 (diffuse product plus ambient product),
    // scaled by the primary alpha.
    auto diffuse = [&](GLuint N) {
        GLuint target = base ? R4 : R0;
        ColourOp2(GL_DOT3_ATI, target, GL_SATURATE_BIT_ATI, N, GL_NONE, kExpand, GL_PRIMARY_COLOR_ARB, GL_NONE, kExpand);
        if (base) ColourOp2(GL_MUL_ATI, R0, GL_NONE, R0, GL_NONE, GL_NONE, R4, GL_NONE, GL_NONE);
        ColourOp3(GL_MAD_ATI, R0, R0, GL_NONE, GL_CON_1_ATI, GL_NONE, GL_CON_0_ATI, GL_NONE);
        ColourOp2(GL_MUL_ATI, R0, GL_NONE, R0, GL_NONE, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_ALPHA, GL_NONE);
    };

    // Normal map with the specular type. R5 gets N dot the secondary colour, R3 the specular
    // product times the map's alpha, and R0 the diffuse result as in the diffuse lambda. The final
    // MAD adds R5's powered alpha times R3. Types other than 0 and 1 match no branch here and emit
    // nothing, leaving R0 as the samples and layer step made it.
    if (s4 && m->type == 1) {
        GLuint N = reg[4];
        // Eight instruction slots per pass, each a colour operation optionally
        // paired with the alpha operation issued right after it: the specular
        // exponent's squarings ride along with the colour work.
        int exponent = SpecularExponent(m->cosinePower);
        // alphaOps is 1 plus one per doubling from 2, so exponent 8 takes three ops (x^2, x^4,
        // x^8), 64 takes six, and exponent 1 takes a single move of N.H.
        int alphaOps = 1;
        for (int e = 2; e < exponent; e *= 2) ++alphaOps;
        int alphaDone = 0;
        // Each call emits the next squaring until alphaOps are done. The first reads R5's red
        // channel, so it must follow the DOT3 into R5; later calls square the alpha already in R5.
        auto nextAlpha = [&] {
            if (alphaDone >= alphaOps) return;
            if (alphaDone == 0) {
                if (exponent == 1) AlphaMov(R5, R5, GL_RED);  // N.H itself
                else AlphaMul(R5, R5, GL_RED, R5, GL_RED);
            } else {
                AlphaMul(R5, R5, GL_NONE, R5, GL_NONE);
            }
            ++alphaDone;
        };
        GLuint target = base ? R4 : R0;
        auto specularColour = [&] {
            ColourOp2(GL_MUL_ATI, R3, GL_NONE, GL_CON_2_ATI, GL_NONE, GL_NONE, N, GL_ALPHA, GL_NONE);
            nextAlpha();
        };
        auto diffuseDot = [&] {
            ColourOp2(GL_DOT3_ATI, target, GL_SATURATE_BIT_ATI, N, GL_NONE, kExpand, GL_PRIMARY_COLOR_ARB, GL_NONE,
                      kExpand);
            nextAlpha();
            if (base) {
                ColourOp2(GL_MUL_ATI, R0, GL_NONE, R0, GL_NONE, GL_NONE, R4, GL_NONE, GL_NONE);
                nextAlpha();
            }
        };
        ColourOp2(GL_DOT3_ATI, R5, GL_SATURATE_BIT_ATI, N, GL_NONE, kExpand, GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE,
                  kExpand);
        // With all four slots the normal map itself sits in R3: light it
        // before R3 takes the specular colour. Without a base it sits in R0 or
        // R1 and the specular colour must read it before R0 is overwritten.
        if (N == R3) {
            diffuseDot();
            specularColour();
        } else {
            specularColour();
            diffuseDot();
        }
        // R0 = R0 * CON1 + CON0, then R0 and R3 are both scaled by the primary alpha; each of
        // these colour ops carries one more squaring.
        ColourOp3(GL_MAD_ATI, R0, R0, GL_NONE, GL_CON_1_ATI, GL_NONE, GL_CON_0_ATI, GL_NONE);
        nextAlpha();
        ColourOp2(GL_MUL_ATI, R0, GL_NONE, R0, GL_NONE, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_ALPHA, GL_NONE);
        nextAlpha();
        ColourOp2(GL_MUL_ATI, R3, GL_NONE, R3, GL_NONE, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_ALPHA, GL_NONE);
        nextAlpha();
        while (alphaDone < alphaOps) nextAlpha();
        // Squarings left over after the paired slots are issued on their own just above: exponent
        // 64 needs six, while without a base only five colour ops carry one. Then R0 = R5.alpha *
        // R3 + R0, with the primary alpha as output alpha.
        ColourOp3(GL_MAD_ATI, R0, R5, GL_ALPHA, R3, GL_NONE, R0, GL_NONE);
        AlphaMov(R0, GL_PRIMARY_COLOR_ARB, GL_NONE);
    } else if (s4 && m->type == 0) {
        // Diffuse-only normal mapping; the output alpha is forced to 1.
        diffuse(reg[4]);
        AlphaMov(R0, GL_ONE, GL_NONE);
    } else if (!s4 && m->type == 1) {
        // Specular type without a normal map: the secondary colour is the specular term, masked by
        // slot 3 when present. For example, slot 3 with a base gives R0 = base * primary + slot3 *
        // secondary. Alpha is base alpha times primary alpha with a base, and primary alpha
        // without.
        if (s3 && !base) {
            ColourOp3(GL_MAD_ATI, R0, reg[3], GL_NONE, GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE, GL_PRIMARY_COLOR_ARB,
                      GL_NONE);
            AlphaMov(R0, GL_PRIMARY_COLOR_ARB, GL_NONE);
        } else if (s3 && base) {
            ColourOp2(GL_MUL_ATI, R4, GL_NONE, reg[3], GL_NONE, GL_NONE, GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE, GL_NONE);
            ColourOp3(GL_MAD_ATI, R0, R0, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE, R4, GL_NONE);
            AlphaMul(R0, R0, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE);
        } else if (!base) {
            ColourOp2(GL_ADD_ATI, R0, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE, GL_NONE, GL_SECONDARY_INTERPOLATOR_ATI,
                      GL_NONE, GL_NONE);
            AlphaMov(R0, GL_PRIMARY_COLOR_ARB, GL_NONE);
        } else {
            ColourOp3(GL_MAD_ATI, R0, R0, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE, GL_SECONDARY_INTERPOLATOR_ATI, GL_NONE);
            AlphaMul(R0, R0, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE);
        }
    } else if (!s4 && m->type == 0) {
        // Primary colour alone, or base times primary in both colour and alpha.
        if (!base) {
            ColourOp1(GL_MOV_ATI, R0, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE, GL_NONE);
            AlphaMov(R0, GL_PRIMARY_COLOR_ARB, GL_NONE);
        } else {
            ColourOp2(GL_MUL_ATI, R0, GL_NONE, R0, GL_NONE, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE, GL_NONE);
            AlphaMul(R0, R0, GL_NONE, GL_PRIMARY_COLOR_ARB, GL_NONE);
        }
    }
}

// R0 = (texture 0 - CON0) * CON1 with alpha 1; for example, threshold 0.7, gain 3 and a texel of
// 0.9 give 0.6. Without the fragment-shader extension it returns and leaves type_ unchanged.
void MaterialPass::BuildGlowProgram()
{
    if (!extensions_->fragmentShader) return;
    type_ = kTypeFragmentShader;
    shader_ = qgl.GenFragmentShadersATI(1);
    qgl.BindFragmentShaderATI(shader_);
    qgl.BeginFragmentShaderATI();
    qgl.SampleMapATI(Reg(0), GL_TEXTURE0_ARB, GL_SWIZZLE_STR_ATI);
    ColourOp2(GL_SUB_ATI, Reg(0), GL_NONE, Reg(0), GL_NONE, GL_NONE, GL_CON_0_ATI, GL_NONE, GL_NONE);
    ColourOp2(GL_MUL_ATI, Reg(0), GL_NONE, Reg(0), GL_NONE, GL_NONE, GL_CON_1_ATI, GL_NONE, GL_NONE);
    AlphaMov(Reg(0), GL_ONE, GL_NONE);
    qgl.EndFragmentShaderATI();
}

void MaterialPass::SetGlowConstants(float threshold, float gain)
{
    // Acts only on the fragment-shader path; elsewhere the call does nothing.
    if (type_ != kTypeFragmentShader) return;
    const GLfloat c0[4] = {threshold, threshold, threshold, 1.0f};
    const GLfloat c1[4] = {gain, gain, gain, 1.0f};
    qgl.SetFragmentShaderConstantATI(GL_CON_0_ATI, c0);
    qgl.SetFragmentShaderConstantATI(GL_CON_1_ATI, c1);
}

void MaterialPass::ReleasePass()
{
    // 0xFFFFFFFF marks no shader; resetting to it makes a second call, such as the destructor
    // after a failed Build, do nothing.
    if (shader_ != 0xFFFFFFFFu && qgl.DeleteFragmentShaderATI) qgl.DeleteFragmentShaderATI(shader_);
    shader_ = 0xFFFFFFFFu;
}

void MaterialPass::SetPassMaterial(const MaterialParams* material)
{
    // Keeps the pointer, not a copy: the record is read again on every later UpdateConstants, so
    // it must stay valid while it is set.
    material_ = material;
    UpdateConstants();
}

void MaterialPass::SetPassAmbient(const float* colour)
{
    ambient_ = colour;
    UpdateConstants();
}

void MaterialPass::SetPassLight(const LightParams* light)
{
    light_ = light;
    UpdateConstants();
}

void MaterialPass::UpdateConstants()
{
    // Only normal-mapped materials on a programmable path use these constants. A missing ambient
    // or light counts as black, so with no light the diffuse and specular constants are 0.
    if (type_ == kTypeTextureEnv || !material_ || !material_->HasSlot(4)) return;
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float* ambient = ambient_ ? ambient_ : kBlack;
    const float* lightDiffuse = light_ ? light_->diffuse : kBlack;
    const float* lightSpecular = light_ ? light_->specular : kBlack;
    for (int c = 0; c < 3; ++c) {
        // CON0 is the ambient product, CON1 the diffuse product and CON2 the specular product,
        // each channel clamped.
        constants_[0][c] = Clamp01(material_->ambient[c] * ambient[c]);
        constants_[1][c] = Clamp01(material_->diffuse[c] * lightDiffuse[c]);
        constants_[2][c] = Clamp01(material_->specular[c] * lightSpecular[c]);
    }
    constants_[0][3] = constants_[1][3] = constants_[2][3] = 1.0f;
    // Constants are global GL state: only the current pass may send them.
    if (owner_ && owner_->Resources().CurrentPass() == this) LoadConstants();
}

void MaterialPass::LoadConstants()
{
    if (type_ == kTypeFragmentShader) {
        qgl.SetFragmentShaderConstantATI(GL_CON_0_ATI, constants_[0]);
        qgl.SetFragmentShaderConstantATI(GL_CON_1_ATI, constants_[1]);
        qgl.SetFragmentShaderConstantATI(GL_CON_2_ATI, constants_[2]);
    } else if (type_ == kTypeRegisterCombiners) {
        qgl.CombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, constants_[0]);
        qgl.CombinerParameterfvNV(GL_CONSTANT_COLOR1_NV, constants_[1]);
    }
}

void MaterialPass::Apply(const MaterialParams* material)
{
    // Fragment shader: bind and enable the built program, or disable the extension when there is
    // none; constants load only with a material. Combiners: reprogrammed only when a material is
    // given, with constants loaded either way.
    switch (type_) {
    case kTypeFragmentShader:
        if (shader_ != 0xFFFFFFFFu) {
            qgl.BindFragmentShaderATI(shader_);
            qgl.Enable(GL_FRAGMENT_SHADER_ATI);
            if (material) LoadConstants();
        } else {
            qgl.Disable(GL_FRAGMENT_SHADER_ATI);
        }
        break;
    case kTypeRegisterCombiners:
        if (material) ApplyCombiners(material);
        LoadConstants();
        break;
    default:
        ApplyTextureEnv(material);
        break;
    }
    // Applying may have changed the active texture unit.
    if (owner_) owner_->InvalidateActiveUnit();
}

void MaterialPass::ApplyTextureEnv(const MaterialParams* material)
{
    // Turns off both programmable paths first, so a program enabled by an earlier pass does not
    // override the texture environments.
    if (extensions_->fragmentShader) qgl.Disable(GL_FRAGMENT_SHADER_ATI);
    if (extensions_->registerCombiners) qgl.Disable(GL_REGISTER_COMBINERS_NV);
    if (!material) return;
    // Without multitexture, only the current unit's mode is set and slot 2 is not applied.
    bool multi = extensions_->multitexture && qgl.ActiveTextureARB;
    if (material->HasSlot(1)) {
        if (multi) qgl.ActiveTextureARB(GL_TEXTURE0_ARB);
        qgl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    if (multi && material->HasSlot(2)) {
        GLint mode = -1;
        switch (material->layerMode) {
        case 0: mode = GL_REPLACE; break;
        case 1: mode = GL_DECAL; break;
        case 2: mode = GL_MODULATE; break;
        case 3: mode = GL_BLEND; break;
        // Add falls back to blend without the add extension; an unknown mode leaves unit 1's mode
        // untouched.
        case 4: mode = extensions_->envAdd ? GL_ADD : GL_BLEND; break;
        default: break;
        }
        if (mode >= 0) {
            qgl.ActiveTextureARB(GL_TEXTURE0_ARB + 1);
            qgl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
        }
    }
}

void MaterialPass::ApplyCombiners(const MaterialParams* m)
{
    const GLenum A = GL_VARIABLE_A_NV, B = GL_VARIABLE_B_NV, C = GL_VARIABLE_C_NV, D = GL_VARIABLE_D_NV;
    const GLenum S0 = GL_COMBINER0_NV, S1 = GL_COMBINER1_NV;
    const GLenum id = GL_UNSIGNED_IDENTITY_NV, inv = GL_UNSIGNED_INVERT_NV, expand = GL_EXPAND_NORMAL_NV;
    bool s1 = m->HasSlot(1), s3 = m->HasSlot(3), s4 = m->HasSlot(4);
    bool lit = m->type == 0 || m->type == 1;
    int program = 0;
    // Program choice: normal map lit gives 1 (with base) or 2, normal map unlit gives 3, slot 3
    // only gives 4 (with base) or 5, and neither gives 6 (with base) or 7. For example, slots 1
    // and 3 give 4. Program 3 writes no setup, so the combiners run with whatever was last
    // programmed.
    if (s4) program = lit ? (s1 ? 1 : 2) : 3;
    else if (s3) program = s1 ? 4 : 5;
    else program = s1 ? 6 : 7;

    if (program != 3) {
        qgl.CombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, GL_FALSE);
        GLenum finalAlpha = GL_SPARE0_NV;
        GLenum finalAlphaMapping = id;
        if (program == 1 || program == 2) {
            qgl.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
            GLenum normal = program == 1 ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB;
            // Stage 0 rgb: spare0 = expanded primary dot expanded normal (A.B as a dot product),
            // and spare1 = CON1 * primary alpha.
            In(S0, GL_RGB, A, GL_PRIMARY_COLOR_NV, expand, GL_RGB);
            In(S0, GL_RGB, B, normal, expand, GL_RGB);
            In(S0, GL_RGB, C, GL_CONSTANT_COLOR1_NV, id, GL_RGB);
            In(S0, GL_RGB, D, GL_PRIMARY_COLOR_NV, id, GL_ALPHA);
            qgl.CombinerOutputNV(S0, GL_RGB, GL_SPARE0_NV, GL_SPARE1_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, GL_TRUE,
                                 GL_FALSE, GL_FALSE);
            if (program == 1) {
                // Stage 0 alpha: spare0 alpha = texture 0 alpha times inverted zero, which is one.
                In(S0, GL_ALPHA, A, GL_TEXTURE0_ARB, id, GL_ALPHA);
                In(S0, GL_ALPHA, B, GL_ZERO, inv, GL_ALPHA);
                qgl.CombinerOutputNV(S0, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
                                     GL_FALSE, GL_FALSE, GL_FALSE);
            } else {
                finalAlpha = GL_ZERO;
                finalAlphaMapping = inv;
            }
            // Stage 1 rgb sum: spare0 = N.L * diffuse term + CON0 * 1, which adds the ambient
            // product.
            In(S1, GL_RGB, A, GL_SPARE0_NV, id, GL_RGB);
            In(S1, GL_RGB, B, GL_SPARE1_NV, id, GL_RGB);
            In(S1, GL_RGB, C, GL_CONSTANT_COLOR0_NV, id, GL_RGB);
            In(S1, GL_RGB, D, GL_ZERO, inv, GL_RGB);
            qgl.CombinerOutputNV(S1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE, GL_FALSE,
                                 GL_FALSE, GL_FALSE);
        } else {
            qgl.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 1);
            // One stage: spare0 = primary * b + secondary * d. Program 4 gives primary * texture 0
            // + secondary * texture 1, and program 7 gives primary + secondary. Alpha is primary
            // alpha, times texture 0 alpha in program 6 only.
            GLenum a = GL_PRIMARY_COLOR_NV, b, c = GL_SECONDARY_COLOR_NV, d;
            GLenum bMap = id, dMap = id;
            switch (program) {
            case 4: b = GL_TEXTURE0_ARB; d = GL_TEXTURE1_ARB; break;
            case 5: b = GL_ZERO; bMap = inv; d = GL_TEXTURE0_ARB; break;
            case 6: b = GL_TEXTURE0_ARB; d = GL_ZERO; dMap = inv; break;
            default: b = GL_ZERO; bMap = inv; d = GL_ZERO; dMap = inv; break;
            }
            In(S0, GL_RGB, A, a, id, GL_RGB);
            In(S0, GL_RGB, B, b, bMap, GL_RGB);
            In(S0, GL_RGB, C, c, id, GL_RGB);
            In(S0, GL_RGB, D, d, dMap, GL_RGB);
            qgl.CombinerOutputNV(S0, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE, GL_FALSE,
                                 GL_FALSE, GL_FALSE);
            In(S0, GL_ALPHA, A, GL_PRIMARY_COLOR_NV, id, GL_ALPHA);
            if (program == 6) In(S0, GL_ALPHA, B, GL_TEXTURE0_ARB, id, GL_ALPHA);
            else In(S0, GL_ALPHA, B, GL_ZERO, inv, GL_ALPHA);
            qgl.CombinerOutputNV(S0, GL_ALPHA, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE, GL_FALSE,
                                 GL_FALSE, GL_FALSE);
        }
        // Final combiner: colour x fog + fog colour x (1 - fog).
        qgl.FinalCombinerInputNV(GL_VARIABLE_A_NV, GL_FOG, id, GL_ALPHA);
        // Program 1 multiplies the lit result by the base texture through E * F before the fog
        // mix.
        if (program == 1) {
            qgl.FinalCombinerInputNV(GL_VARIABLE_E_NV, GL_SPARE0_NV, id, GL_RGB);
            qgl.FinalCombinerInputNV(GL_VARIABLE_F_NV, GL_TEXTURE0_ARB, id, GL_RGB);
            qgl.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, id, GL_RGB);
        } else {
            qgl.FinalCombinerInputNV(GL_VARIABLE_B_NV, GL_SPARE0_NV, id, GL_RGB);
        }
        qgl.FinalCombinerInputNV(GL_VARIABLE_C_NV, GL_FOG, id, GL_RGB);
        qgl.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, id, GL_RGB);
        qgl.FinalCombinerInputNV(GL_VARIABLE_G_NV, finalAlpha, finalAlphaMapping, GL_ALPHA);
    }
    // Enabled on every path, program 3 included.
    qgl.Enable(GL_REGISTER_COMBINERS_NV);
}

} // namespace varneth
