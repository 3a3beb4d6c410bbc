/*
 * Decides which GL extensions the renderer may use. Each probe row is matched whole-word against
 * the GL_EXTENSIONS string, or tested specially, and counts as found only if every qgl entry point
 * it lists is non-null; a group that is not found has its slots nulled. DetectExtensions records
 * each result in a GLExtensions flag and logs it. For found groups it also reads limits into
 * GLCaps, picks S3TC formats, can allocate a vertex-array-range block and installs the
 * swap-interval and framebuffer-backed pbuffer callbacks. The qgl pointers must be fetched before
 * it runs, since a null slot makes its group absent.
 */
#include "render/gl_extensions.h"

#include "platform/gl_api.h"
#include "resources/services.h"

#include <SDL.h>
#include <cstring>
#include <vector>

namespace varneth {

namespace {

// Extension entry points of one group, as addresses of qgl slots, so that an
// absent extension leaves them all null.
#define VARNETH_SLOT(name) reinterpret_cast<void**>(&qgl.name)

// One row of the probe table in DetectExtensions; a row with no name is told apart by its flag
// member pointer.
struct Probe {
    const char* name;                  // looked up in GL_EXTENSIONS (null: custom test)
    int32_t GLExtensions::* flag;      // null: reported only
    const char* foundKey;
    const char* notFoundKey;
    // qgl slots that must all be non-null for the extension to count as found; every one is set to
    // null when it does not.
    std::vector<void**> entries;
};

// SDL_GL_SetSwapInterval returns 0 on success; this is the callback installed as swapInterval when
// swap control is found.
bool SdlSwapInterval(int interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}

// Linux drivers do not list the swap-control extension; it is there when the
// window's context accepts an interval. Asking again for the interval already
// in force finds out without changing anything.
bool PlatformCanSetSwapInterval()
{
    // SDL can only set an interval on a current context, so without one swap control counts as
    // absent.
    if (!SDL_GL_GetCurrentContext()) return false;
    return SDL_GL_SetSwapInterval(SDL_GL_GetSwapInterval()) == 0;
}

GLint QueryInt(GLenum pname)
{
    // Starting at 0 means a query that GL rejects, which leaves its output unwritten, reads as 0.
    GLint value = 0;
    qgl.GetIntegerv(pname, &value);
    return value;
}

bool EntriesPresent(const std::vector<void**>& entries)
{
    // An empty list passes, so rows with no entry points are decided by the string test alone.
    for (void** slot : entries)
        if (!*slot) return false;
    return true;
}

void ClearEntries(const std::vector<void**>& entries)
{
    for (void** slot : entries) *slot = nullptr;
}

void ScanCompressedFormats(GLExtensions* extensions)
{
    GLint count = QueryInt(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
    // With no formats reported, nothing in extensions is changed and nothing is logged.
    if (count <= 0) return;
    // Sized to the reported count so that the array query below fits its output.
    std::vector<GLint> formats(static_cast<size_t>(count));
    qgl.GetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    PickCompressedFormats(formats.data(), count, extensions);
    LogText(LogLevel::Green, "txt_TextureCompressionFound");
}

void AllocateRangeBlock(VertexRangeBlock* range)
{
    // Needs a block to fill and both range entry points.
    if (!range || !qgl.AllocateMemoryNV || !qgl.VertexArrayRangeNV) return;
    void* block = qgl.AllocateMemoryNV(VertexRangeBlock::kSize, 0.0f, 0.0f, 1.0f);
    // The last argument of AllocateMemoryNV is the priority; when no block is given at 1.0, one at
    // 0.75 is asked for. With neither, range stays as it was and no range is enabled.
    if (!block) block = qgl.AllocateMemoryNV(VertexRangeBlock::kSize, 0.0f, 0.0f, 0.75f);
    if (!block) return;
    range->start = static_cast<uint8_t*>(block);
    // next starts at start because nothing of the kSize-byte block is handed out yet; end marks
    // its limit.
    range->next = range->start;
    range->end = range->start + VertexRangeBlock::kSize;
    // Registers the block with GL and turns the range on for client vertex arrays.
    qgl.VertexArrayRangeNV(VertexRangeBlock::kSize, block);
    qgl.EnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
}

} // namespace

// The RGBA preference is DXT5 over DXT3 over RGBA DXT1, whatever the list order: for {DXT5, DXT3}
// the DXT3 does not replace DXT5, and for {DXT3, RGBA DXT1} the DXT1 only fills an empty choice.
void PickCompressedFormats(const int32_t* formats, int count, GLExtensions* extensions)
{
    uint32_t rgba = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t format = static_cast<uint32_t>(formats[i]);
        if (format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT) {
            // compressedRGB is written only when RGB DXT1 is listed and otherwise keeps its
            // earlier value.
            extensions->compressedRGB = format;
        } else if (format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT) {
            if (rgba == 0) rgba = format;
        } else if (format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) {
            if (rgba != GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) rgba = format;
        } else if (format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
            rgba = format;
        }
    }
    // Both RGBA slots get the same choice, which is 0 when no RGBA format is listed.
    extensions->compressedRGBA[0] = rgba;
    extensions->compressedRGBA[1] = rgba;
}

bool HasExtension(const char* extensions, const char* name)
{
    // A name with a space is refused because it could match across two neighbouring extensions;
    // this also means no whole-word match can begin inside a rejected hit, so the scan may skip
    // past each one.
    if (!extensions || !name || !name[0] || strchr(name, ' ')) return false;
    size_t length = strlen(name);
    const char* at = extensions;
    while ((at = strstr(at, name)) != nullptr) {
        // Example: for GL_EXT_texture in "GL_EXT_texture3D GL_EXT_texture", the first hit is
        // followed by '3' and skipped; the second follows a space and ends the string, so it
        // matches.
        bool startOk = at == extensions || at[-1] == ' ';
        bool endOk = at[length] == ' ' || at[length] == 0;
        if (startOk && endOk) return true;
        at += length;
    }
    return false;
}

void DetectExtensions(GLCaps* caps, GLExtensions* extensions, VertexRangeBlock* range, bool allocateRange)
{
    LogText(LogLevel::Info, "txt_SearchGLExtensions");
    // Without GetString, or when it returns null, the list is empty and every named probe fails.
    const char* list = qgl.GetString ? reinterpret_cast<const char*>(qgl.GetString(GL_EXTENSIONS)) : nullptr;
    if (!list) list = "";

    // Probe order matters only for the log; each row is independent.
    const Probe probes[] = {
        {"GL_ARB_multitexture", &GLExtensions::multitexture, "txt_MultiTextureFound", "txt_MultiTextureNotFound",
         {VARNETH_SLOT(MultiTexCoord2fvARB), VARNETH_SLOT(ActiveTextureARB), VARNETH_SLOT(ClientActiveTextureARB)}},
        {"GL_EXT_texture_cube_map", &GLExtensions::cubeMap, "txt_CubicEnvironmentFound",
         "txt_CubicEnvironmentNotFound", {}},
        {"GL_EXT_vertex_weighting", &GLExtensions::vertexWeighting, "txt_VertexWeightingFound",
         "txt_VertexWeightingNotFound",
         {VARNETH_SLOT(VertexWeightfEXT), VARNETH_SLOT(VertexWeightfvEXT), VARNETH_SLOT(VertexWeightPointerEXT)}},
        {"GL_EXT_fog_coord", &GLExtensions::fogCoord, "txt_FogCoordFound", "txt_FogCoordNotFound",
         {VARNETH_SLOT(FogCoordfEXT), VARNETH_SLOT(FogCoordfvEXT), VARNETH_SLOT(FogCoordPointerEXT)}},
        {"GL_EXT_texture_lod_bias", &GLExtensions::lodBias, "txt_MipmapBiasFound", "txt_MipmapBiasNotFound", {}},
        {"GL_EXT_texture_filter_anisotropic", &GLExtensions::anisotropicFilter, "txt_AnisotropicFilterFound",
         "txt_AnisotropicFilterNotFound", {}},
        {"GL_EXT_texture_compression_s3tc", nullptr, nullptr, "txt_TextureCompressionNotFound", {}},
        {"GL_EXT_secondary_color", &GLExtensions::secondaryColour, "txt_SecondaryColorFound",
         "txt_SecondaryColorNotFound",
         {VARNETH_SLOT(SecondaryColor3fEXT), VARNETH_SLOT(SecondaryColor3fvEXT),
          VARNETH_SLOT(SecondaryColorPointerEXT)}},
        {"GL_EXT_separate_specular_color", &GLExtensions::separateSpecular, "txt_SpecularColorFound",
         "txt_SpecularColorNotFound", {}},
        {"GL_EXT_texture_env_add", &GLExtensions::envAdd, "txt_MultiBlendAddFound", "txt_MultiBlendAddNotFound", {}},
        {"GL_EXT_blend_color", &GLExtensions::blendColour, "txt_BlendColorFound", "txt_BlendColorNotFound",
         {VARNETH_SLOT(BlendColorEXT)}},
        {"GL_EXT_texture_env_combine", &GLExtensions::envCombine, "txt_TextureCombinerFound",
         "txt_TextureCombinerNotFound", {}},
        {"GL_NV_texture_env_combine4", &GLExtensions::envCombine4, "txt_TextureCombiner4Found",
         "txt_TextureCombiner4NotFound", {}},
        {"GL_EXT_texture_env_dot3", &GLExtensions::envDot3, "txt_TextureDot3CombinerFound",
         "txt_TextureDot3CombinerNotFound", {}},
        {"GL_NV_texgen_emboss", &GLExtensions::texgenEmboss, "txt_EmbossingFound", "txt_EmbossingNotFound", {}},
        {"GL_NV_register_combiners", &GLExtensions::registerCombiners, "txt_RegisterCombinerFound",
         "txt_RegisterCombinerNotFound",
         {VARNETH_SLOT(CombinerParameterfvNV), VARNETH_SLOT(CombinerParameterivNV),
          VARNETH_SLOT(CombinerParameterfNV), VARNETH_SLOT(CombinerParameteriNV), VARNETH_SLOT(CombinerInputNV),
          VARNETH_SLOT(CombinerOutputNV), VARNETH_SLOT(FinalCombinerInputNV)}},
        {"GL_ATI_fragment_shader", &GLExtensions::fragmentShader, "txt_FragmentShaderFound",
         "txt_FragmentShaderNotFound",
         {VARNETH_SLOT(GenFragmentShadersATI), VARNETH_SLOT(BindFragmentShaderATI),
          VARNETH_SLOT(DeleteFragmentShaderATI), VARNETH_SLOT(BeginFragmentShaderATI),
          VARNETH_SLOT(EndFragmentShaderATI), VARNETH_SLOT(PassTexCoordATI), VARNETH_SLOT(SampleMapATI),
          VARNETH_SLOT(ColorFragmentOp1ATI), VARNETH_SLOT(ColorFragmentOp2ATI), VARNETH_SLOT(ColorFragmentOp3ATI),
          VARNETH_SLOT(AlphaFragmentOp1ATI), VARNETH_SLOT(AlphaFragmentOp2ATI), VARNETH_SLOT(AlphaFragmentOp3ATI),
          VARNETH_SLOT(SetFragmentShaderConstantATI)}},
        {"GL_EXT_compiled_vertex_array", &GLExtensions::compiledArrays, "txt_CompiledArraysFound",
         "txt_CompiledArraysNotFound", {VARNETH_SLOT(LockArraysEXT), VARNETH_SLOT(UnlockArraysEXT)}},
        {"GL_EXT_draw_range_elements", &GLExtensions::drawRangeElements, "txt_DrawRangeElementsFound",
         "txt_DrawRangeElementsNotFound", {VARNETH_SLOT(DrawRangeElementsEXT)}},
        {"GL_NV_vertex_array_range", &GLExtensions::vertexArrayRange, "txt_VertexArrayRangeFound",
         "txt_VertexArrayRangeNotFound",
         {VARNETH_SLOT(AllocateMemoryNV), VARNETH_SLOT(FreeMemoryNV), VARNETH_SLOT(VertexArrayRangeNV),
          VARNETH_SLOT(FlushVertexArrayRangeNV)}},
        {"GL_NV_fence", &GLExtensions::fences, "txt_FencesNVFound", "txt_FencesNVNotFound",
         {VARNETH_SLOT(GenFencesNV), VARNETH_SLOT(DeleteFencesNV), VARNETH_SLOT(SetFenceNV),
          VARNETH_SLOT(FinishFenceNV)}},
        {"GL_ATI_vertex_array_object", &GLExtensions::objectBuffers, "txt_VertexArrayObjectFound",
         "txt_VertexArrayObjectNotFound",
         {VARNETH_SLOT(NewObjectBufferATI), VARNETH_SLOT(UpdateObjectBufferATI), VARNETH_SLOT(FreeObjectBufferATI),
          VARNETH_SLOT(ArrayObjectATI)}},
        {"GL_EXT_vertex_shader", &GLExtensions::vertexShader, "txt_VertexShaderFound", "txt_VertexShaderNotFound",
         {VARNETH_SLOT(GenVertexShadersEXT), VARNETH_SLOT(DeleteVertexShaderEXT), VARNETH_SLOT(BeginVertexShaderEXT),
          VARNETH_SLOT(EndVertexShaderEXT), VARNETH_SLOT(BindVertexShaderEXT), VARNETH_SLOT(BindParameterEXT),
          VARNETH_SLOT(BindLightParameterEXT), VARNETH_SLOT(BindMaterialParameterEXT),
          VARNETH_SLOT(BindTexGenParameterEXT), VARNETH_SLOT(BindTextureUnitParameterEXT),
          VARNETH_SLOT(GenSymbolsEXT), VARNETH_SLOT(SetLocalConstantEXT), VARNETH_SLOT(ShaderOp1EXT),
          VARNETH_SLOT(ShaderOp2EXT), VARNETH_SLOT(ShaderOp3EXT), VARNETH_SLOT(WriteMaskEXT),
          VARNETH_SLOT(SwizzleEXT), VARNETH_SLOT(InsertComponentEXT), VARNETH_SLOT(ExtractComponentEXT),
          VARNETH_SLOT(SetInvariantEXT), VARNETH_SLOT(VariantfvEXT), VARNETH_SLOT(VariantPointerEXT),
          VARNETH_SLOT(EnableVariantClientStateEXT), VARNETH_SLOT(DisableVariantClientStateEXT)}},
        {nullptr /* swap control */, &GLExtensions::swapControl, "txt_SwapControlFound", "txt_SwapControlNotFound", {}},
        {"GL_ATI_pn_triangles", &GLExtensions::pnTriangles, "txt_PNTrianglesFound", "txt_PNTrianglesNotFound",
         {VARNETH_SLOT(PNTrianglesiATI)}},
        {"GL_NV_occlusion_query", &GLExtensions::occlusionQuery, "txt_OcclusionQueryFound",
         "txt_OcclusionQueryNotFound",
         {VARNETH_SLOT(GenOcclusionQueriesNV), VARNETH_SLOT(DeleteOcclusionQueriesNV),
          VARNETH_SLOT(BeginOcclusionQueryNV), VARNETH_SLOT(EndOcclusionQueryNV),
          VARNETH_SLOT(GetOcclusionQueryivNV)}},
        {nullptr /* pbuffer */, &GLExtensions::pbuffer, "txt_PBufferFound", "txt_PBufferNotFound", {}},
        {"GL_ARB_point_parameters", nullptr, "txt_PointParametersFound", "txt_PointParametersNotFound", {}},
        {"GL_ARB_vertex_buffer_object", &GLExtensions::bufferObjects, "txt_VertexBufferObjectFound",
         "txt_VertexBufferObjectNotFound",
         {VARNETH_SLOT(BindBufferARB), VARNETH_SLOT(BufferDataARB), VARNETH_SLOT(BufferSubDataARB),
          VARNETH_SLOT(DeleteBuffersARB), VARNETH_SLOT(GenBuffersARB)}},
        {"GL_ARB_vertex_program", nullptr, "txt_VertexProgramFound", "txt_VertexProgramNotFound", {}},
    };

    // The framebuffer-object entry points the pbuffer group is built on.
    const std::vector<void**> framebufferEntries = {
        VARNETH_SLOT(BindFramebufferEXT), VARNETH_SLOT(BindRenderbufferEXT), VARNETH_SLOT(CheckFramebufferStatusEXT),
        VARNETH_SLOT(DeleteFramebuffersEXT), VARNETH_SLOT(DeleteRenderbuffersEXT),
        VARNETH_SLOT(FramebufferRenderbufferEXT), VARNETH_SLOT(FramebufferTexture2DEXT),
        VARNETH_SLOT(GenFramebuffersEXT), VARNETH_SLOT(GenRenderbuffersEXT), VARNETH_SLOT(RenderbufferStorageEXT),
        VARNETH_SLOT(GenerateMipmapEXT)};

    for (const Probe& probe : probes) {
        bool found;
        // The swap-control and pbuffer rows have no name and are recognised by their flag; pbuffer
        // needs the framebuffer-object extension and all of its entry points, as its own entry
        // list is empty.
        if (probe.flag == &GLExtensions::swapControl) {
            found = PlatformCanSetSwapInterval();
        } else if (probe.flag == &GLExtensions::pbuffer) {
            found = HasExtension(list, "GL_EXT_framebuffer_object") && EntriesPresent(framebufferEntries);
        } else {
            found = HasExtension(list, probe.name);
        }
        // An extension whose functions cannot all be fetched is not usable.
        if (found && !EntriesPresent(probe.entries)) found = false;
        // This also runs when the string matched but an entry point was missing, so a partial
        // group never leaves some pointers live.
        if (!found) ClearEntries(probe.entries);

        // The S3TC row has no flag and a null found key: its result shows only in the formats
        // picked, and ScanCompressedFormats logs the find itself, so the row skips the generic
        // flag and log below.
        if (probe.name && strcmp(probe.name, "GL_EXT_texture_compression_s3tc") == 0) {
            if (found) ScanCompressedFormats(extensions);
            else LogText(LogLevel::Yellow, probe.notFoundKey);
            continue;
        }
        // Rows with a null flag, such as point parameters and vertex program, only log their
        // result.
        if (probe.flag) extensions->*probe.flag = found ? 1 : 0;
        LogText(found ? LogLevel::Green : LogLevel::Yellow, found ? probe.foundKey : probe.notFoundKey);
        // The extra work below runs only for found groups, so the caps fields it fills keep their
        // earlier values otherwise.
        if (!found) continue;

        // Extra work of the probes that have some.
        if (probe.flag == &GLExtensions::multitexture) {
            // unitEnums is filled for all kMaxUnits units; textureUnits is clamped to 1 through
            // kMaxUnits, so a reported 0 becomes 1 and a count above the cap becomes kMaxUnits.
            for (int i = 0; i < GLCaps::kMaxUnits; ++i) caps->unitEnums[i] = GL_TEXTURE0_ARB + static_cast<uint32_t>(i);
            GLint units = QueryInt(GL_MAX_TEXTURE_UNITS_ARB);
            caps->textureUnits = units < 1 ? 1 : (units > GLCaps::kMaxUnits ? GLCaps::kMaxUnits : units);
        } else if (probe.flag == &GLExtensions::anisotropicFilter) {
            // Written straight into caps.
            qgl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &caps->maxAnisotropy);
        } else if (probe.flag == &GLExtensions::registerCombiners) {
            caps->maxGeneralCombiners = QueryInt(GL_MAX_GENERAL_COMBINERS_NV);
        } else if (probe.flag == &GLExtensions::fragmentShader) {
            caps->fsRegisters = QueryInt(GL_NUM_FRAGMENT_REGISTERS_ATI);
            caps->fsConstants = QueryInt(GL_NUM_FRAGMENT_CONSTANTS_ATI);
            caps->fsPasses = QueryInt(GL_NUM_PASSES_ATI);
            caps->fsInstructionsPerPass = QueryInt(GL_NUM_INSTRUCTIONS_PER_PASS_ATI);
            caps->fsInstructionsTotal = QueryInt(GL_NUM_INSTRUCTIONS_TOTAL_ATI);
            caps->fsInputInterpolatorComponents = QueryInt(GL_NUM_INPUT_INTERPOLATOR_COMPONENTS_ATI);
            caps->fsLoopbackComponents = QueryInt(GL_NUM_LOOPBACK_COMPONENTS_ATI);
        } else if (probe.flag == &GLExtensions::vertexArrayRange) {
            // vertexArrayRange2 is set along with vertexArrayRange here, with no string test of
            // its own.
            extensions->vertexArrayRange2 = 1;
            // Without the caller's request, range is not touched.
            if (allocateRange) AllocateRangeBlock(range);
        } else if (probe.flag == &GLExtensions::vertexShader) {
            caps->vsInstructions = QueryInt(GL_MAX_VERTEX_SHADER_INSTRUCTIONS_EXT);
            caps->vsVariants = QueryInt(GL_MAX_VERTEX_SHADER_VARIANTS_EXT);
            caps->vsInvariants = QueryInt(GL_MAX_VERTEX_SHADER_INVARIANTS_EXT);
            caps->vsLocalConstants = QueryInt(GL_MAX_VERTEX_SHADER_LOCAL_CONSTANTS_EXT);
            caps->vsLocals = QueryInt(GL_MAX_VERTEX_SHADER_LOCALS_EXT);
        } else if (probe.flag == &GLExtensions::swapControl) {
            extensions->swapInterval = SdlSwapInterval;
        } else if (probe.flag == &GLExtensions::pbuffer) {
            // The pbuffer callbacks are the framebuffer-object versions, installed only when that
            // group is complete.
            extensions->makeContextCurrent = FboMakeContextCurrent;
            extensions->choosePixelFormat = FboChoosePixelFormat;
            extensions->createPbuffer = FboCreatePbuffer;
            extensions->destroyPbuffer = FboDestroyPbuffer;
            extensions->getPbufferDC = FboGetPbufferDC;
            extensions->releasePbufferDC = FboReleasePbufferDC;
            extensions->queryPbuffer = FboQueryPbuffer;
            extensions->bindTexImage = FboBindTexImage;
            extensions->releaseTexImage = FboReleaseTexImage;
            extensions->setPbufferAttrib = FboSetPbufferAttrib;
        }
    }
}

// Only reads caps and extensions, so it shows what DetectExtensions found when called after it.
void LogGLInfo(const GLCaps& caps, const GLExtensions& extensions)
{
    // Blank lines frame the block in the log.
    LogLine(LogLevel::Info, "%s", "");
    LogLine(LogLevel::Info, "GL-Info:");
    LogLine(LogLevel::Info, "========");
    LogLine(LogLevel::Green, "Max_OpenGL-Lights: %d", caps.lights);
    LogLine(LogLevel::Green, "Max_Multitexture-Layers: %d", caps.textureUnits);
    LogLine(LogLevel::Green, "Max_Texturesize: %d", caps.maxTextureSize);
    LogLine(LogLevel::Green, "Max_Cubemapsize: %d", caps.maxCubeMapSize);
    // One decimal place.
    LogLine(LogLevel::Green, "Max_Filteranistotropy: %.01f", static_cast<double>(caps.maxAnisotropy));
    LogLine(LogLevel::Green, "Max_Register Combiners: %d", caps.maxGeneralCombiners);
    LogLine(LogLevel::Green, "Max_Fragmentshader Components: %d", caps.fsLoopbackComponents);
    LogLine(LogLevel::Green, "Max_Fragmentshader Constants: %d", caps.fsConstants);
    LogLine(LogLevel::Green, "Max_Fragmentshader Instructions: %d", caps.fsInstructionsPerPass);
    LogLine(LogLevel::Green, "Max_Fragmentshader Interpolators: %d", caps.fsInputInterpolatorComponents);
    LogLine(LogLevel::Green, "Max_Fragmentshader Passes: %d", caps.fsPasses);
    LogLine(LogLevel::Green, "Max_Fragmentshader Registers: %d", caps.fsRegisters);
    LogLine(LogLevel::Green, "Max_Vertexshader Constants: %d", caps.vsLocalConstants);
    LogLine(LogLevel::Green, "Max_Vertexshader Instructions: %d", caps.vsInstructions);
    LogLine(LogLevel::Green, "Max_Vertexshader Invariants: %d", caps.vsInvariants);
    LogLine(LogLevel::Green, "Max_Vertexshader Registers: %d", caps.vsLocals);
    LogLine(LogLevel::Green, "Max_Vertexshader Variants: %d", caps.vsVariants);
    // Printed only when DetectExtensions picked RGB DXT1.
    if (extensions.compressedRGB == GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
        LogLine(LogLevel::Green, "Compressed Textureformat: %s", "RGB_S3TC_DXT1");
    const char* alphaName = nullptr;
    // Only slot 0 is named; a 0 or any other value prints no alpha line.
    switch (extensions.compressedRGBA[0]) {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: alphaName = "RGBA_S3TC_DXT1"; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: alphaName = "RGBA_S3TC_DXT3"; break;
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: alphaName = "RGBA_S3TC_DXT5"; break;
    default: break;
    }
    if (alphaName) LogLine(LogLevel::Green, "Compressed Alphatextureformat: %s", alphaName);
    LogLine(LogLevel::Info, "%s", "");
}

} // namespace varneth
