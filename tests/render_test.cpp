// Rendering core on a real headless GL context: the state cache, fog colour
// selection, textures (sharing, skipped levels, sizes, formats), vertex
// buffers, render targets, material passes and screenshots. Calls that the
// cache lets through are counted by swapping qgl entries for counting shims.
#include "config/engine_config.h"
#include "image/bmp_writer.h"
#include "render/camera_params.h"
#include "render/colour_key_image.h"
#include "platform/gl_api.h"
#include "render/gl_extensions.h"
#include "render/index_buffer.h"
#include "image/image_file.h"
#include "render/light_params.h"
#include "render/material_params.h"
#include "render/material_pass.h"
#include "render/offscreen_frame.h"
#include "render/pbuffer_target.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varneth {
namespace {

// ---------------------------------------------------------------------------
// Counting shims: every core entry point is wrapped; each call adds one.

int gGLCalls = 0;
// Holds the internal format passed to the most recent TexImage2D while a CountingGL is alive. A
// test uses it to see which upload format a texture load picked, for example GL_RGB5_A1 for a
// colour-keyed 16-bit image; Reset puts it back to 0.
GLint gLastInternalFormat = 0;
// Adds the n of each GenTextures call, not one per call, so it counts the texture names created;
// two loads of one file that share a texture leave it at 1.
int gGenTextures = 0;
// Goes up by one per VertexPointer call; a second select of an unchanged buffer must leave it
// where the first select left it.
int gVertexPointerCalls = 0;

// Only declared: the specialisation below is the sole usable form, so a member whose type is not
// an APIENTRY function pointer fails to compile.
template <typename F, F GLApi::*Member>
struct Counter;

// The specialisation takes R and A... from the member's function-pointer type. Because the member
// pointer itself is a template argument, each qgl entry gets its own instantiation and so its own
// original.
template <typename R, typename... A, R(APIENTRY* GLApi::*Member)(A...)>
struct Counter<R(APIENTRY*)(A...), Member> {
    // The CountingGL constructor sets this to the entry's real pointer just before Call replaces
    // that entry; Call forwards through it, so it has to be filled first.
    static inline R(APIENTRY* original)(A...) = nullptr;
    // Has the same parameters and calling convention as the entry it wraps, which is what lets its
    // address be stored back into that qgl slot.
    static R APIENTRY Call(A... a)
    {
        // Every wrapped entry bumps this one shared counter, so CountingGL::Count totals the calls
        // across all core entries, not per entry.
        ++gGLCalls;
        // Forwards the arguments and the result; for entries that return void this still compiles,
        // since a void function may return a void expression.
        return original(a...);
    }
};

void APIENTRY CountTexImage(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty,
                            const GLvoid* p);
void APIENTRY CountGenTextures(GLsizei n, GLuint* names);
void APIENTRY CountVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);

// These are the real entries that the three special shims below forward to. CountingGL fills them
// from saved_, the table as it stood before any Counter shim went in.
decltype(GLApi::TexImage2D) gOriginalTexImage = nullptr;
decltype(GLApi::GenTextures) gOriginalGenTextures = nullptr;
decltype(GLApi::VertexPointer) gOriginalVertexPointer = nullptr;

void APIENTRY CountTexImage(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty,
                            const GLvoid* p)
{
    // Recorded before forwarding, so the value is the format of the last upload even when GL
    // rejects that upload.
    gLastInternalFormat = i;
    gOriginalTexImage(t, l, i, w, h, b, f, ty, p);
}

void APIENTRY CountGenTextures(GLsizei n, GLuint* names)
{
    // Adds n before forwarding, so a call asking for three names adds three.
    gGenTextures += n;
    gOriginalGenTextures(n, names);
}

void APIENTRY CountVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
    ++gVertexPointerCalls;
    gOriginalVertexPointer(size, type, stride, pointer);
}

// Installs the shims for its lifetime.
class CountingGL {
public:
    CountingGL()
    {
        // The whole table is copied first; the destructor writes it back, which removes both the
        // Counter shims and the three special shims in one assignment.
        saved_ = qgl;
// For each entry that VARNETH_GL_CORE hands to this macro, the current pointer becomes that
// entry's original and the entry is pointed at its Counter::Call.
#define VARNETH_SHIM(ret, name, params)                                                      \
    Counter<decltype(GLApi::name), &GLApi::name>::original = qgl.name;                       \
    qgl.name = &Counter<decltype(GLApi::name), &GLApi::name>::Call;
        VARNETH_GL_CORE(VARNETH_SHIM)
#undef VARNETH_SHIM
        gOriginalTexImage = saved_.TexImage2D;
        gOriginalGenTextures = saved_.GenTextures;
        gOriginalVertexPointer = saved_.VertexPointer;
        // The three special shims go in after the loop and overwrite any Counter shim on those
        // slots. They forward to the pre-shim pointers in saved_, so their calls move only their
        // own counters and leave gGLCalls alone.
        qgl.TexImage2D = CountTexImage;
        qgl.GenTextures = CountGenTextures;
        qgl.VertexPointer = CountVertexPointer;
        // The counters are file-level globals shared by every test, so each new CountingGL starts
        // them from zero.
        Reset();
    }
    ~CountingGL() { qgl = saved_; }
    void Reset()
    {
        gGLCalls = 0;
        gLastInternalFormat = 0;
        gGenTextures = 0;
        gVertexPointerCalls = 0;
    }
    // Calls made by f.
    int Count(const std::function<void()>& f)
    {
        // Only gGLCalls is zeroed here; the texture, format and vertex-pointer counters keep
        // running across Count calls until Reset. A setter whose request matches the cached state
        // should return 0.
        gGLCalls = 0;
        f();
        return gGLCalls;
    }

private:
    GLApi saved_;
};

// Fixture for every test. SetUp skips the test when there is no GL context, loads the default
// config, saves the qgl table and drains old errors. TearDown undoes changes to the table and the
// config and puts the texture units back, because all tests share one context.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp at once, so saved_ keeps its empty value, and TearDown uses its
        // null GetString to tell that nothing was saved.
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        SetConfigDefaults(&gConfig);
        // Taken after the context exists, so the copy holds the loaded entry points that TearDown
        // restores.
        saved_ = qgl;
        // Each test sees only the GL errors it caused.
        for (int i = 0; i < 64 && qgl.GetError() != GL_NO_ERROR; ++i) {
        }
    }
    void TearDown() override
    {
        // Detection clears the entries of absent extensions; later tests get them back.
        if (saved_.GetString) qgl = saved_;
        // Tests change gConfig freely (wireframe, texture bits, reduction, sharing); resetting it
        // here keeps one test's settings out of the next.
        SetConfigDefaults(&gConfig);
        // Skipped when SetUp stopped before saving the table, since the GL calls this makes need
        // the loaded entries.
        if (saved_.GetString) ResetTextureUnits();
    }
    // All tests share one context, and a new RenderState takes the texture
    // units to be as a fresh context has them: put them back that way.
    static void ResetTextureUnits()
    {
        // Starts at 1 so that, without multitexture, only the current unit is reset and no unit
        // switch is attempted.
        GLint units = 1;
        if (qgl.ActiveTextureARB) qgl.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        // Also capped at RenderState::kMaxUnits, so units beyond what RenderState tracks are left
        // untouched.
        for (int unit = 0; unit < units && unit < RenderState::kMaxUnits; ++unit) {
            if (qgl.ActiveTextureARB) qgl.ActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
            // These are per-unit states, so each one is reset after its unit is made active:
            // texgen for S, T and R is turned off, and so are both texture targets.
            const GLenum caps[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_2D,
                                   GL_TEXTURE_CUBE_MAP};
            for (GLenum cap : caps) qgl.Disable(cap);
            qgl.BindTexture(GL_TEXTURE_2D, 0);
            qgl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
            // GL_TEXTURE mode makes the LoadIdentity that follows reset this unit's texture
            // matrix.
            qgl.MatrixMode(GL_TEXTURE);
            qgl.LoadIdentity();
        }
        // Ends on unit 0 with the model-view matrix current, the selection a fresh context starts
        // with.
        if (qgl.ActiveTextureARB) qgl.ActiveTextureARB(GL_TEXTURE0_ARB);
        qgl.MatrixMode(GL_MODELVIEW);
    }
    // Loads six one-colour 4 x 4 faces into t (faces 1 to 6).
    void LoadCubeFaces(Texture* t, const uint32_t (&colours)[6])
    {
        // Each face gets its own file name and is passed as the third argument of LoadTexture;
        // colours is indexed from 0, hence face - 1.
        for (int face = 1; face <= 6; ++face) {
            uint32_t c = colours[face - 1];
            std::string path = WriteImage("face" + std::to_string(face) + ".bmp", 4, 4, [c](int, int) { return c; });
            ASSERT_TRUE(t->LoadTexture(path.c_str(), 0, face, 0, 0.0f)) << face;
        }
    }
    std::unique_ptr<RenderState> MakeState(int stencilBits = 8)
    {
        // 256 x 256 matches the shared test window; passing 0 stencil bits gives a state that
        // believes it has no stencil buffer.
        return std::make_unique<RenderState>(256, 256, stencilBits);
    }
    // Writes a BMP of w x h filled by pixel(x, y) -> 0xRRGGBB.
    std::string WriteImage(const std::string& name, int w, int h, const std::function<uint32_t(int, int)>& pixel)
    {
        // Four bytes per pixel with rows starting at y = 0; the alpha byte is always 255, so only
        // colour keying can make a pixel transparent.
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = pixel(x, y);
                uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                // Splits 0xRRGGBB into bytes, so 0x00FF00 gives R 0, G 255, B 0.
                p[0] = uint8_t(c >> 16);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c);
                p[3] = 255;
            }
        std::string path = dir_.File(name);
        // Uses EXPECT rather than ASSERT, so a failed write is recorded and the path is still
        // returned for the caller's load to fail on.
        EXPECT_TRUE(WriteBMP(path.c_str(), rgba.data(), w, h, true));
        return path;
    }
    // Leaves name bound to GL_TEXTURE_2D on the current unit. A level without storage reports 0,
    // which is how a test shows that no smaller levels exist yet.
    static GLint BoundLevelSize(GLuint name, int level, GLenum which)
    {
        qgl.BindTexture(GL_TEXTURE_2D, name);
        GLint value = 0;
        qgl.GetTexLevelParameteriv(GL_TEXTURE_2D, level, which, &value);
        return value;
    }

    // A scratch directory for the images, animations and screenshots the tests write; dir_.File
    // gives a path inside it.
    test::ScratchDir dir_;
    test::TextTableScope text_;
    // Captures log messages with their colours for Contains, Entries, Dump and ErrorCount.
    test::LogCapture log_;
    // Value-initialised, so GetString stays null until SetUp stores the real table.
    GLApi saved_{};
};

// ---------------------------------------------------------------------------
// The cache

TEST_F(RenderTest, ConstructorSetsTheStartStateInGL)
{
    // The constructor alone must leave these states in GL; each check reads GL directly, not
    // RenderState's cache.
    auto rs = MakeState();
    GLint func = 0, cull = 0;
    qgl.GetIntegerv(GL_DEPTH_FUNC, &func);
    qgl.GetIntegerv(GL_CULL_FACE_MODE, &cull);
    EXPECT_TRUE(qgl.IsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(func, GL_LEQUAL);
    EXPECT_TRUE(qgl.IsEnabled(GL_CULL_FACE));
    EXPECT_EQ(cull, GL_BACK);
    EXPECT_FALSE(qgl.IsEnabled(GL_BLEND));
    EXPECT_FALSE(qgl.IsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(qgl.IsEnabled(GL_STENCIL_TEST));
    EXPECT_TRUE(qgl.IsEnabled(GL_NORMALIZE));
    // GL requires every driver to offer at least 8 lights.
    EXPECT_GE(rs->Caps().lights, 8);
    EXPECT_GT(rs->Caps().maxTextureSize, 0);
    // The constructor logs driver information and the extension search.
    EXPECT_TRUE(log_.Contains("GL-Info:"));
    EXPECT_TRUE(log_.Contains("Max_OpenGL-Lights: "));
    EXPECT_TRUE(log_.Contains("Searching OpenGL extensions"));
}

TEST_F(RenderTest, EveryModeReachesGLOnceAndARepeatCostsNothing)
{
    auto rs = MakeState();
    CountingGL gl;
    struct Case {
        const char* name;
        int modes;  // requests 1..modes (0 for texgen-like ranges starting at 0)
        std::function<void(int)> set;
    };
    // A raw pointer captured by the lambdas; rs outlives the loop.
    RenderState* r = rs.get();
    // Each case casts an int to its enum, so the modes must be the values 1 up to modes. Fog range
    // turns m into start m and end 100 * m, so 3 gives 3 and 300. Stencil func keeps reference 128
    // and mask 0xFF and varies only the function.
    const Case cases[] = {
        {"depth", 6, [r](int m) { r->SetDepth(static_cast<DepthMode>(m)); }},
        {"depth write", 2, [r](int m) { r->SetDepthWrite(static_cast<SwitchMode>(m)); }},
        {"colour write", 2, [r](int m) { r->SetColourWrite(static_cast<SwitchMode>(m)); }},
        {"cull", 3, [r](int m) { r->SetCull(static_cast<CullMode>(m)); }},
        {"blend", 5, [r](int m) { r->SetBlend(static_cast<BlendMode>(m)); }},
        {"stencil test", 2, [r](int m) { r->SetStencilTest(static_cast<SwitchMode>(m)); }},
        {"lighting", 2, [r](int m) { r->SetLighting(static_cast<SwitchMode>(m)); }},
        {"fog mode", 3, [r](int m) { r->SetFogMode(static_cast<FogMode>(m)); }},
        {"stencil func", 5, [r](int m) { r->SetStencilFunc(static_cast<StencilFunc>(m), 128, 0xFF); }},
        {"stencil op", 4, [r](int m) { r->SetStencilOp(StencilOp::Keep, static_cast<StencilOp>(m), StencilOp::Keep); }},
        {"fog range", 3, [r](int m) { r->SetFogRange(float(m), 100.0f * m); }},
    };
    for (const Case& c : cases) {
        // Start from mode 1, then walk the modes from the last down so that
        // each request differs from the one before.
        c.set(c.modes);
        // Setting the top mode and then 1 leaves the cache at 1 whatever the constructor stored,
        // and 1 never equals the first request in the loop. For depth, with six modes, the
        // sequence is 6, 1, then 6, 5, 4, 3, 2, 1, so every step is a change.
        c.set(1);
        for (int m = c.modes; m >= 1; --m) {
            // Count times only the lambda, between zeroing and reading gGLCalls, so calls from the
            // constructor and from earlier cases are left out.
            EXPECT_GT(gl.Count([&] { c.set(m); }), 0) << c.name << " mode " << m;
            EXPECT_EQ(gl.Count([&] { c.set(m); }), 0) << c.name << " mode " << m << " repeated";
        }
    }
}

TEST_F(RenderTest, FreshStateSendsTheFirstRequestOfModesTheConstructorLeftUnset)
{
    auto rs = MakeState();
    CountingGL gl;
    // Lighting, fog mode, stencil function and operation start at 0: any real request goes out.
    EXPECT_GT(gl.Count([&] { rs->SetLighting(SwitchMode::Off); }), 0);
    // Each of these four setters must reach GL on its first call even when asking for Off, Keep or
    // Always.
    EXPECT_GT(gl.Count([&] { rs->SetFogMode(FogMode::Off); }), 0);
    EXPECT_GT(gl.Count([&] { rs->SetStencilFunc(StencilFunc::Always, 0, 0xFFFFFFFFu); }), 0);
    EXPECT_GT(gl.Count([&] { rs->SetStencilOp(StencilOp::Keep, StencilOp::Keep, StencilOp::Keep); }), 0);
    // Texture generation on unit 0 behaves the same way: the first sphere-map request reaches GL
    // and the identical repeat costs nothing.
    EXPECT_GT(gl.Count([&] { rs->SetTexGen(0, TexGenMode::SphereMap); }), 0);
    EXPECT_EQ(gl.Count([&] { rs->SetTexGen(0, TexGenMode::SphereMap); }), 0);
}

TEST_F(RenderTest, WireframeForcesFlatStates)
{
    auto rs = MakeState();
    // Wireframe is read from the global config when states are set, so it must be on before
    // SetRenderStates.
    gConfig.wireframe = 1;
    rs->SetRenderStates(DepthMode::Greater, SwitchMode::Off, SwitchMode::Off, CullMode::Front, BlendMode::Additive);
    GLint func = 0;
    qgl.GetIntegerv(GL_DEPTH_FUNC, &func);
    // Greater was asked for, yet the depth function stays at the LEQUAL the constructor set.
    // Culling and blending also stay off, although front culling and additive blending were
    // requested.
    EXPECT_EQ(func, GL_LEQUAL);
    EXPECT_FALSE(qgl.IsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(qgl.IsEnabled(GL_BLEND));
}

// Reads GL's current fog colour as four floats, red through alpha.
void FogColour(float out[4])
{
    qgl.GetFloatv(GL_FOG_COLOR, out);
}

TEST_F(RenderTest, AdditiveBlendMakesFogBlackAndOpaqueRestoresIt)
{
    auto rs = MakeState();
    float c[4];
    // Colours are 0xAARRGGBB here, so 0xFF804020 sets red 0x80, green 0x40 and blue 0x20. The
    // expected values divide by 256 with a 1e-3 tolerance, so 0x80 must come back as 0.5; dividing
    // by 255 would give 0.50196 and miss.
    rs->SetFogColour(0xFF804020u);
    FogColour(c);
    EXPECT_NEAR(c[0], 0x80 / 256.0f, 1e-3);
    EXPECT_NEAR(c[1], 0x40 / 256.0f, 1e-3);
    EXPECT_NEAR(c[2], 0x20 / 256.0f, 1e-3);

    rs->SetBlend(BlendMode::Additive);
    FogColour(c);
    // The sum of all four channels is 0, so alpha goes to 0 along with the colour.
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 0.0f);
    // A colour asked for while drawing additively waits for the restore.
    rs->SetFogColour(0xFF102030u);
    FogColour(c);
    // Still black: the request is kept, not sent, while blending is additive.
    EXPECT_EQ(c[0] + c[1] + c[2], 0.0f);

    rs->SetBlend(BlendMode::Opaque);
    FogColour(c);
    // Leaving additive blending sends the most recent request, 0x102030, not the first colour.
    EXPECT_NEAR(c[0], 0x10 / 256.0f, 1e-3);
    EXPECT_NEAR(c[1], 0x20 / 256.0f, 1e-3);
    EXPECT_NEAR(c[2], 0x30 / 256.0f, 1e-3);
}

TEST_F(RenderTest, ModelViewNegatesYAndZAndIsCachedByAddress)
{
    auto rs = MakeState();
    // Rows: x axis, y axis, z axis, translation.
    const float m[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // GL stores the matrix column by column, so each row of m becomes a column with its second and
    // third values negated. Row (4, 5, 6) turns into (4, -5, -6, 0), and the translation (10, 11,
    // 12) into (10, -11, -12, 1).
    rs->SetModelView(0, m);
    float gl[16];
    qgl.GetFloatv(GL_MODELVIEW_MATRIX, gl);
    const float expected[16] = {1, -2, -3, 0, 4, -5, -6, 0, 7, -8, -9, 0, 10, -11, -12, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(gl[i], expected[i]) << i;
    CountingGL counting;
    // Passing the same pointer again makes no call, since that matrix was already sent.
    EXPECT_EQ(counting.Count([&] { rs->SetModelView(0, m); }), 0);
    // A null matrix is a different request and reaches GL; the result has -1 at the y and z
    // diagonal entries, the same negation applied to an identity.
    EXPECT_GT(counting.Count([&] { rs->SetModelView(0, nullptr); }), 0);
    qgl.GetFloatv(GL_MODELVIEW_MATRIX, gl);
    EXPECT_EQ(gl[5], -1.0f);
    EXPECT_EQ(gl[10], -1.0f);
}

TEST_F(RenderTest, ClipRangeFromCameraSetsFogRangeAndProjection)
{
    auto rs = MakeState();
    // Only the field of view and the near and far distances are set; the rest of CameraParams
    // keeps its defaults.
    CameraParams camera;
    camera.fieldOfView = 90.0f;
    camera.nearDistance = 2.0f;
    camera.farDistance = 500.0f;
    const float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The viewport is given as fractions of the window, here the whole 256 x 256 window, so the
    // aspect is 1.
    rs->SetViewport(viewport);
    rs->BeginFrame(&camera);
    // With both arguments negative the clip range comes from the camera: fog starts at its near
    // distance 2 and ends at its far distance 500.
    rs->SetClipRange(-1.0f, -1.0f);
    float start = 0, end = 0;
    qgl.GetFloatv(GL_FOG_START, &start);
    qgl.GetFloatv(GL_FOG_END, &end);
    EXPECT_EQ(start, 2.0f);
    EXPECT_EQ(end, 500.0f);
    float sx = 0, sy = 0;
    rs->GetProjectionScales(&sx, &sy);
    EXPECT_NEAR(sx, 1.0f, 1e-5);  // cot(45 deg) over aspect 1
    EXPECT_NEAR(sy, 1.0f, 1e-5);
    EXPECT_EQ(rs->GetViewBounds().near, 2.0f);
    EXPECT_EQ(rs->GetViewBounds().far, 500.0f);
    // A 90-degree field of view has a 45-degree half-angle, so at unit depth the bounds reach 1
    // sideways, the same value as the scale.
    EXPECT_NEAR(rs->GetViewBounds().xMax, 1.0f, 1e-5);
}

TEST_F(RenderTest, PointVisibilityReadsTheDepthBuffer)
{
    auto rs = MakeState();
    CameraParams camera;
    camera.fieldOfView = 90.0f;
    camera.nearDistance = 1.0f;
    const float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    rs->SetViewport(viewport);
    rs->BeginFrame(&camera);
    rs->SetClipRange(-1.0f, -1.0f);
    // Clearing the depth buffer means nothing hides the points, so only the frustum decides
    // visibility.
    rs->ClearDepth();
    // The model view negates z, so engine z points into the screen: z = 10 is in front and z = -10
    // behind. The side point at x = 50, z = 10 has x/z = 5, well past the scale of 1 that a
    // 90-degree view allows.
    const float ahead[3] = {0.0f, 0.0f, 10.0f};
    const float behind[3] = {0.0f, 0.0f, -10.0f};
    const float aside[3] = {50.0f, 0.0f, 10.0f};
    EXPECT_EQ(rs->IsPointVisible(ahead), 1);
    EXPECT_EQ(rs->IsPointVisible(behind), 0);
    EXPECT_EQ(rs->IsPointVisible(aside), 0);
    // After a depth snapshot the point in front must still read as visible.
    rs->SnapshotDepth(1);
    EXPECT_EQ(rs->IsPointVisible(ahead), 1);
}

TEST_F(RenderTest, ClearStencilDoesNothingWithoutStencilBits)
{
    // With no stencil bits, clearing the stencil must not touch GL at all.
    auto rs = MakeState(0);
    CountingGL gl;
    EXPECT_EQ(gl.Count([&] { rs->ClearStencil(128); }), 0);
    auto withStencil = MakeState(8);
    // With stencil bits the same clear costs exactly two core calls.
    EXPECT_EQ(gl.Count([&] { withStencil->ClearStencil(128); }), 2);
}

TEST_F(RenderTest, ExtensionNamesMatchOnlyWholeWords)
{
    // A space-separated list, in the form GL_EXTENSIONS gives it.
    const char* list = "GL_EXT_texture_cube_map GL_ARB_multitexture GL_EXT_fog_coord";
    // A prefix of a listed name is not a match: GL_EXT_texture is only the start of
    // GL_EXT_texture_cube_map, and GL_EXT_fog only the start of GL_EXT_fog_coord. An empty name is
    // refused, and so is a string spanning two names, even though that string appears in the list.
    EXPECT_FALSE(HasExtension(list, "GL_EXT_texture"));
    EXPECT_TRUE(HasExtension(list, "GL_EXT_texture_cube_map"));
    EXPECT_TRUE(HasExtension(list, "GL_EXT_fog_coord"));
    EXPECT_FALSE(HasExtension(list, "GL_EXT_fog"));
    EXPECT_FALSE(HasExtension(list, ""));
    EXPECT_FALSE(HasExtension(list, "GL_ARB_multitexture GL_EXT_fog_coord"));
}

TEST_F(RenderTest, CompressedFormatPrefersDxt5WhateverTheOrder)
{
    struct Case {
        std::vector<int32_t> formats;
        // rgb is the expected compressedRGB, and rgba the value expected in both compressedRGBA
        // slots.
        uint32_t rgb, rgba;
    } cases[] = {
        {{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
         GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT}, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT}, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
        {{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT}, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
    };
    for (const Case& c : cases) {
        // A fresh GLExtensions for each case, so one case's pick cannot carry into the next.
        GLExtensions ext;
        // For RGBA the preference is DXT5, then DXT3, then DXT1, whatever order the driver lists
        // them in; the third case lists DXT1 then DXT3 and gets DXT3. compressedRGB is the RGB
        // DXT1 format only when the driver lists it, and 0 otherwise.
        PickCompressedFormats(c.formats.data(), int(c.formats.size()), &ext);
        EXPECT_EQ(ext.compressedRGB, c.rgb);
        EXPECT_EQ(ext.compressedRGBA[0], c.rgba);
        EXPECT_EQ(ext.compressedRGBA[1], c.rgba);
    }
}

TEST_F(RenderTest, EveryProbeWritesOneLineGreenOrYellow)
{
    // Constructing the state runs extension detection, which writes the log lines checked below.
    auto rs = MakeState();
    int found = 0, notFound = 0;
    for (const test::LogEntry& e : log_.Entries()) {
        // "not found" also ends in "found", so it is tested first, and a line that merely ends in
        // "found" must be green. The length checks keep compare in range and require some text
        // before the suffix.
        if (e.text.size() > 9 && e.text.compare(e.text.size() - 9, 9, "not found") == 0) {
            EXPECT_EQ(e.colour, kColourYellow) << e.text;
            ++notFound;
        } else if (e.text.size() > 5 && e.text.compare(e.text.size() - 5, 5, "found") == 0) {
            EXPECT_EQ(e.colour, kColourGreen) << e.text;
            ++found;
        }
    }
    // 30 probes, the compression one silent when the driver lists no formats.
    EXPECT_GE(found + notFound, 29);
    EXPECT_LE(found + notFound, 30);
    // The vendor extensions of old hardware are absent on Mesa: flags 0, entry points null.
    if (!rs->Extensions().registerCombiners) {
        EXPECT_EQ(qgl.CombinerInputNV, nullptr);
    }
    if (!rs->Extensions().objectBuffers) {
        EXPECT_EQ(qgl.NewObjectBufferATI, nullptr);
    }
    EXPECT_EQ(rs->Extensions().swapControl, 1);  // the SDL window context can set its interval
}

// ---------------------------------------------------------------------------
// A driver with the vendor extensions of old hardware. Mesa offers none of
// them, so the test lists them in GL_EXTENSIONS and stands in for their entry
// points; each stand-in records what it was given.

struct VendorDriver {
    // The extension list that VendorGetString returns. Its c_str must stay valid while any
    // RenderState reads it, so in each test the driver outlives the state.
    std::string extensions;
    // Counts the AllocateMemoryNV calls.
    int allocations = 0;
    // The priority of the last allocation; with the count, a test checks that a try at 1.0 was
    // followed by one at 0.75.
    float lastPriority = 0.0f;
    // The pointer passed to FreeMemoryNV at teardown.
    void* freed = nullptr;
    // Length and pointer of the last VertexArrayRangeNV call.
    GLsizei rangeLength = 0;
    const GLvoid* rangePointer = nullptr;
    // Counts FlushVertexArrayRangeNV calls; a test compares the value before and after filling
    // range memory.
    int flushes = 0;
    // The size asked of NewObjectBufferATI.
    GLsizei objectBufferSize = 0;
    // The name given to FreeObjectBufferATI.
    GLuint freedObjectBuffer = 0;
    // One offset per ArrayObjectATI call, in call order.
    std::vector<GLuint> arrayObjectOffsets;
    // One offset per UpdateObjectBufferATI call, with its preserve flag at the same index of
    // updatePreserve.
    std::vector<GLuint> updateOffsets;
    std::vector<GLenum> updatePreserve;
    // One value per PNTrianglesiATI call.
    std::vector<GLint> pnCalls;
    // Counts calls to any register-combiner entry.
    int combinerCalls = 0;
};

VendorDriver* gVendor = nullptr;
decltype(GLApi::GetString) gRealGetString = nullptr;
decltype(GLApi::GetIntegerv) gRealGetIntegerv = nullptr;
// The memory VendorAllocate hands out, exactly one range block in size, so tests can compare the
// block's start and end against it.
alignas(16) uint8_t gRangeMemory[VertexRangeBlock::kSize];
// The unit count reported for GL_MAX_TEXTURE_UNITS_ARB; one test lowers it around a single
// RenderState construction and then puts 8 back.
GLint gVendorUnits = 8;

const GLubyte* APIENTRY VendorGetString(GLenum name)
{
    // Only the extension list is replaced; vendor, renderer and version still come from the real
    // driver.
    if (name == GL_EXTENSIONS) return reinterpret_cast<const GLubyte*>(gVendor->extensions.c_str());
    return gRealGetString(name);
}

void APIENTRY VendorGetIntegerv(GLenum pname, GLint* value)
{
    switch (pname) {
    case GL_MAX_TEXTURE_UNITS_ARB: *value = gVendorUnits; return;
    // Zero compressed formats: S3TC is listed but offers nothing, so detection must log nothing
    // about compression.
    case GL_NUM_COMPRESSED_TEXTURE_FORMATS: *value = 0; return;
    case GL_MAX_GENERAL_COMBINERS_NV: *value = 8; return;
    default: gRealGetIntegerv(pname, value);
    }
}

// The first allocation (priority 1.0) fails, the second (0.75) succeeds.
void* APIENTRY VendorAllocate(GLsizei, GLfloat, GLfloat, GLfloat priority)
{
    // Recorded on every call, including the refused one, so two tries show as 2.
    ++gVendor->allocations;
    gVendor->lastPriority = priority;
    return priority < 1.0f ? gRangeMemory : nullptr;
}
void APIENTRY VendorFree(GLvoid* pointer) { gVendor->freed = pointer; }
void APIENTRY VendorRange(GLsizei length, const GLvoid* pointer)
{
    gVendor->rangeLength = length;
    gVendor->rangePointer = pointer;
}
void APIENTRY VendorFlush() { ++gVendor->flushes; }
void APIENTRY VendorGenFences(GLsizei, GLuint*) {}
void APIENTRY VendorDeleteFences(GLsizei, const GLuint*) {}
void APIENTRY VendorSetFence(GLuint, GLenum) {}
void APIENTRY VendorFinishFence(GLuint) {}
// Always hands out buffer name 7, which the test then expects as the buffer's name and as the name
// freed.
GLuint APIENTRY VendorNewObjectBuffer(GLsizei size, const GLvoid*, GLenum)
{
    gVendor->objectBufferSize = size;
    return 7;
}
// Offsets and preserve flags go into parallel vectors, one entry per attribute updated.
void APIENTRY VendorUpdateObjectBuffer(GLuint, GLuint offset, GLsizei, const GLvoid*, GLenum preserve)
{
    gVendor->updateOffsets.push_back(offset);
    gVendor->updatePreserve.push_back(preserve);
}
void APIENTRY VendorFreeObjectBuffer(GLuint buffer) { gVendor->freedObjectBuffer = buffer; }
void APIENTRY VendorArrayObject(GLenum, GLint, GLenum, GLsizei, GLuint, GLuint offset)
{
    gVendor->arrayObjectOffsets.push_back(offset);
}
void APIENTRY VendorPNTriangles(GLenum, GLint value) { gVendor->pnCalls.push_back(value); }
void APIENTRY VendorCombinerfv(GLenum, const GLfloat*) { ++gVendor->combinerCalls; }
void APIENTRY VendorCombineriv(GLenum, const GLint*) { ++gVendor->combinerCalls; }
void APIENTRY VendorCombinerf(GLenum, GLfloat) { ++gVendor->combinerCalls; }
void APIENTRY VendorCombineri(GLenum, GLint) { ++gVendor->combinerCalls; }
void APIENTRY VendorCombinerInput(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum) { ++gVendor->combinerCalls; }
void APIENTRY VendorCombinerOutput(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean, GLboolean,
                                   GLboolean)
{
    ++gVendor->combinerCalls;
}
void APIENTRY VendorFinalCombinerInput(GLenum, GLenum, GLenum, GLenum) { ++gVendor->combinerCalls; }

// Installs the vendor driver in qgl (RenderTest::TearDown puts the real table back).
void InstallVendorDriver(VendorDriver* driver)
{
    gVendor = driver;
    gRealGetString = qgl.GetString;
    gRealGetIntegerv = qgl.GetIntegerv;
    // Built from the real list before GetString is replaced; read after the swap, the call would
    // return the driver's string, which is still empty. Six vendor names go on the end.
    driver->extensions = std::string(reinterpret_cast<const char*>(qgl.GetString(GL_EXTENSIONS))) +
                         " GL_NV_register_combiners GL_NV_vertex_array_range GL_NV_fence GL_ATI_vertex_array_object"
                         " GL_ATI_pn_triangles GL_EXT_texture_compression_s3tc";
    // Only the entries assigned here change; every other qgl entry stays as it was.
    qgl.GetString = VendorGetString;
    qgl.GetIntegerv = VendorGetIntegerv;
    qgl.AllocateMemoryNV = VendorAllocate;
    qgl.FreeMemoryNV = VendorFree;
    qgl.VertexArrayRangeNV = VendorRange;
    qgl.FlushVertexArrayRangeNV = VendorFlush;
    qgl.GenFencesNV = VendorGenFences;
    qgl.DeleteFencesNV = VendorDeleteFences;
    qgl.SetFenceNV = VendorSetFence;
    qgl.FinishFenceNV = VendorFinishFence;
    qgl.NewObjectBufferATI = VendorNewObjectBuffer;
    qgl.UpdateObjectBufferATI = VendorUpdateObjectBuffer;
    qgl.FreeObjectBufferATI = VendorFreeObjectBuffer;
    qgl.ArrayObjectATI = VendorArrayObject;
    qgl.PNTrianglesiATI = VendorPNTriangles;
    qgl.CombinerParameterfvNV = VendorCombinerfv;
    qgl.CombinerParameterivNV = VendorCombineriv;
    qgl.CombinerParameterfNV = VendorCombinerf;
    qgl.CombinerParameteriNV = VendorCombineri;
    qgl.CombinerInputNV = VendorCombinerInput;
    qgl.CombinerOutputNV = VendorCombinerOutput;
    qgl.FinalCombinerInputNV = VendorFinalCombinerInput;
}

// The vendor enums are unknown to Mesa; drop the errors they leave behind.
void DrainGLErrors()
{
    // Capped at 64 reads, so the loop ends even if the error flag keeps being set.
    for (int i = 0; i < 64 && qgl.GetError() != GL_NO_ERROR; ++i) {
    }
}

TEST_F(RenderTest, VendorExtensionsAreDetectedAndTheirPathsUsedWhenOffered)
{
    VendorDriver driver;
    InstallVendorDriver(&driver);
    gConfig.vertexExtensions = 1;  // hardware vertex buffers on
    {
        RenderState rs(256, 256, 8);
        DrainGLErrors();
        const GLExtensions& ext = rs.Extensions();
        EXPECT_EQ(ext.registerCombiners, 1);
        EXPECT_EQ(ext.vertexArrayRange, 1);
        EXPECT_EQ(ext.vertexArrayRange2, 1);
        EXPECT_EQ(ext.fences, 1);
        EXPECT_EQ(ext.objectBuffers, 1);
        EXPECT_EQ(ext.pnTriangles, 1);
        // The 8 here comes from VendorGetIntegerv's answer for GL_MAX_GENERAL_COMBINERS_NV.
        EXPECT_EQ(rs.Caps().maxGeneralCombiners, 8);
        if (ext.multitexture) {
            EXPECT_EQ(rs.Caps().textureUnits, 4);  // 8 reported, 4 used
        }
        // S3TC listed with no formats: not a word about compression.
        EXPECT_FALSE(log_.Contains("compression")) << log_.Dump();
        EXPECT_FALSE(log_.Contains("Compression")) << log_.Dump();

        // The 8 MiB range block, on the second try at the lower priority.
        EXPECT_EQ(driver.allocations, 2);
        EXPECT_EQ(driver.lastPriority, 0.75f);
        // The block spans all of gRangeMemory, and the driver was given the same pointer and
        // length.
        EXPECT_EQ(rs.RangeBlock()->start, gRangeMemory);
        EXPECT_EQ(rs.RangeBlock()->end, gRangeMemory + VertexRangeBlock::kSize);
        EXPECT_EQ(driver.rangeLength, VertexRangeBlock::kSize);
        EXPECT_EQ(driver.rangePointer, gRangeMemory);

        // Object buffers win over the range block; a dynamic buffer updates
        // its object buffer one attribute at a time.
        std::vector<float> positions(3 * 4, 1.0f), texCoords(2 * 4, 0.5f);
        // Four vertices, each with a position (3 floats, 12 bytes) and a texture coordinate (2
        // floats, 8 bytes): 20 bytes per vertex, 80 in all.
        VertexSources sources;
        sources.data[kAttribPosition] = positions.data();
        sources.data[kAttribTexCoord0] = texCoords.data();
        int index = rs.AddVertexBuffer(1, 4, sources);
        ASSERT_GE(index, 0);
        VertexBuffer* vb = rs.GetVertexBuffer(index);
        EXPECT_EQ(vb->Path(), VertexPath::ObjectBuffer);
        EXPECT_EQ(vb->ObjectBufferName(), 7);
        // 4 * 20 = 80 bytes, the buffer's whole size.
        EXPECT_EQ(driver.objectBufferSize, 4 * 20);
        rs.SelectVertexBuffer(index);
        // Attributes lie one after another, not interleaved: positions start at byte 0 and texture
        // coordinates at byte 4 * 12 = 48, after the four positions.
        EXPECT_EQ(driver.arrayObjectOffsets, (std::vector<GLuint>{0, 4 * 12}));
        rs.UpdateVertexBuffer(index, 4, sources);
        EXPECT_EQ(driver.updateOffsets, (std::vector<GLuint>{0, 4 * 12}));
        // Both partial updates keep the rest of the buffer intact.
        EXPECT_EQ(driver.updatePreserve, (std::vector<GLenum>{GL_PRESERVE_ATI, GL_PRESERVE_ATI}));

        // Without object buffers the range block takes the buffer, until it is full.
        GLExtensions noObjects = ext;
        // A copy with object buffers off; the RenderState's own flags are untouched.
        noObjects.objectBuffers = 0;
        VertexPath path = VertexBuffer::ChoosePath(noObjects, *rs.RangeBlock(), false, true);
        ASSERT_EQ(path, VertexPath::ArrayRange);
        int flushes = driver.flushes;
        {
            VertexBuffer inRange(&rs, &noObjects, 0, path, 4, sources);
            EXPECT_EQ(inRange.Path(), VertexPath::ArrayRange);
            // The first buffer placed in the block starts at its start and moves next on by its 80
            // bytes.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(inRange.Data()), gRangeMemory);
            EXPECT_EQ(rs.RangeBlock()->next, gRangeMemory + 4 * 20);
            // Float 12, the first texture coordinate after the 4 * 3 position floats, holds 0.5.
            EXPECT_EQ(inRange.Data()[4 * 3], 0.5f);
            // Filling range memory is followed by at least one flush.
            EXPECT_GT(driver.flushes, flushes);
            // Leaves 10 bytes, less than the 80 a buffer needs, so the next buffer falls back to
            // plain memory and next does not move. The end is put back afterwards so teardown
            // frees the block as it was allocated.
            rs.RangeBlock()->end = rs.RangeBlock()->next + 10;  // room for less than one more
            VertexBuffer tooBig(&rs, &noObjects, 0, path, 4, sources);
            EXPECT_EQ(tooBig.Path(), VertexPath::Plain);
            EXPECT_EQ(rs.RangeBlock()->next, gRangeMemory + 4 * 20);
            rs.RangeBlock()->end = gRangeMemory + VertexRangeBlock::kSize;
        }

        // PN triangles: on with the level, off, and a repeat costs nothing.
        rs.SetPNTriangles(3);
        // Turning PN triangles on at level 3 takes three calls, the last of them passing 3.
        EXPECT_EQ(driver.pnCalls.size(), 3u);
        EXPECT_EQ(driver.pnCalls.back(), 3);
        rs.SetPNTriangles(3);
        EXPECT_EQ(driver.pnCalls.size(), 3u);
        rs.SetPNTriangles(0);
        EXPECT_EQ(driver.pnCalls.size(), 3u);

        // A normal-mapped material takes a register-combiner program.
        MaterialParams bumped;
        // Type 1 with slots 0 and 3 set; the other slots keep their defaults.
        bumped.type = 1;
        bumped.slots[0] = 0;
        bumped.slots[3] = 1;
        bumped.passIndex = rs.AddMaterialPass(&bumped);
        ASSERT_GE(bumped.passIndex, 0);
        EXPECT_EQ(rs.GetMaterialPass(bumped.passIndex)->Type(), MaterialPass::kTypeRegisterCombiners);
        rs.SetMaterial(&bumped, 1.0f);
        EXPECT_GT(driver.combinerCalls, 0);
        rs.SetMaterial(nullptr, 1.0f);
        // The stand-in object buffers left client arrays on without pointers.
        qgl.DisableClientState(GL_VERTEX_ARRAY);
        qgl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        DrainGLErrors();
    }
    // Teardown gives the object buffer and the range block back.
    EXPECT_EQ(driver.freedObjectBuffer, 7u);
    EXPECT_EQ(driver.freed, gRangeMemory);
    DrainGLErrors();
}

TEST_F(RenderTest, TextureUnitsTheDriverLacksAreIgnored)
{
    VendorDriver driver;
    InstallVendorDriver(&driver);
    // The unit count is read at construction, so 2 units are recorded; 8 goes back for later
    // tests.
    gVendorUnits = 2;
    auto rs = MakeState();
    gVendorUnits = 8;
    DrainGLErrors();
    if (!rs->Extensions().multitexture) GTEST_SKIP() << "no multitexture";
    ASSERT_EQ(rs->Caps().textureUnits, 2);
    std::string path = WriteImage("u.bmp", 4, 4, [](int, int) { return 0x445566u; });
    Texture t(1, rs.get(), true, false);
    ASSERT_TRUE(t.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
    CountingGL gl;
    // Unit 2 is past the two units the driver has, so binding there makes no GL call and records
    // nothing.
    EXPECT_EQ(gl.Count([&] { t.Bind(2); }), 0);
    EXPECT_EQ(rs->BoundTexture(2), nullptr);
    EXPECT_GT(gl.Count([&] { t.Bind(1); }), 0);
    // Unit 1 exists, so the bind reaches GL and the cache records the texture's first frame.
    EXPECT_EQ(rs->BoundTexture(1), t.Frame(0));
}

// ---------------------------------------------------------------------------
// Textures

TEST_F(RenderTest, SameFileSharesOneGLTextureUnlessSharingIsOff)
{
    auto rs = MakeState();
    std::string path = WriteImage("share.bmp", 4, 4, [](int x, int y) { return uint32_t(x * 40 + y); });
    CountingGL gl;
    // The third constructor argument is the no-mipmaps flag, as other tests name it.
    Texture a(1, rs.get(), false, false), b(1, rs.get(), false, false);
    ASSERT_TRUE(a.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
    ASSERT_TRUE(b.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
    // Two loads of one file made one texture name, shared by both textures.
    EXPECT_EQ(gGenTextures, 1);
    EXPECT_EQ(a.Frame(0)->glName, b.Frame(0)->glName);

    // A normal map is a different texture, and so is one of another strength.
    Texture n1(1, rs.get(), false, false), n2(1, rs.get(), false, false);
    ASSERT_TRUE(n1.LoadTexture(path.c_str(), 1, 0, Texture::kKindHeightMap, 1.0f));
    // The height-map kind at strength 1 and at strength 2 each get a texture of their own,
    // separate from the plain one.
    ASSERT_TRUE(n2.LoadTexture(path.c_str(), 1, 0, Texture::kKindHeightMap, 2.0f));
    EXPECT_NE(n1.Frame(0)->glName, a.Frame(0)->glName);
    EXPECT_NE(n1.Frame(0)->glName, n2.Frame(0)->glName);

    gConfig.textureSharing = 0;
    // Reset so that gGenTextures counts only the load below.
    gl.Reset();
    Texture c(1, rs.get(), false, false);
    ASSERT_TRUE(c.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
    // With sharing off, the same file makes a new name rather than reusing a's.
    EXPECT_EQ(gGenTextures, 1);
    EXPECT_NE(c.Frame(0)->glName, a.Frame(0)->glName);
}

TEST_F(RenderTest, SkippedLevelsUploadAQuarterSizedImage)
{
    auto rs = MakeState();
    std::string path = WriteImage("big.bmp", 64, 64, [](int x, int y) { return uint32_t((x ^ y) * 3); });
    // Two skipped levels halve each side twice: 64 -> 32 -> 16.
    gConfig.textureReduction = 2;
    for (bool noMipmaps : {true, false}) {
        Texture t(1, rs.get(), noMipmaps, false);
        ASSERT_TRUE(t.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
        const TextureFrame* f = t.Frame(0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, 16);
        EXPECT_EQ(f->height, 16);
        GLuint name = static_cast<GLuint>(f->glName);
        EXPECT_EQ(BoundLevelSize(name, 0, GL_TEXTURE_WIDTH), 16);
        EXPECT_EQ(BoundLevelSize(name, 0, GL_TEXTURE_HEIGHT), 16);
        // With mipmaps the chain runs down to 1 x 1 at level 4.
        if (!noMipmaps) {
            // 16 -> 8 -> 4 -> 2 -> 1 puts the 1 x 1 image at level 4.
            EXPECT_EQ(BoundLevelSize(name, 4, GL_TEXTURE_WIDTH), 1);
        }
        // Sharing goes off after the first pass, so the mipmapped load does not reuse the texture
        // made without mipmaps from the same file.
        gConfig.textureSharing = 0;
    }
}

// Every level of a 2D texture, RGBA, until the first level without storage.
std::vector<std::vector<uint8_t>> TextureLevels(GLuint name)
{
    // Stops at the first level GL reports with zero width or height, and never goes past
    // kMaxMipLevels; the texture stays bound afterwards.
    std::vector<std::vector<uint8_t>> levels;
    qgl.BindTexture(GL_TEXTURE_2D, name);
    for (int level = 0; level < Texture::kMaxMipLevels; ++level) {
        GLint width = 0, height = 0;
        qgl.GetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        qgl.GetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        if (width <= 0 || height <= 0) break;
        // Four bytes per pixel, matching the GL_RGBA, GL_UNSIGNED_BYTE read below.
        levels.emplace_back(size_t(width) * size_t(height) * 4);
        qgl.GetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
    }
    return levels;
}

TEST_F(RenderTest, BlackTextureEqualsOneCreatedAndThenClearedInEveryFormat)
{
    auto rs = MakeState();
    struct Case {
        bool noMipmaps;
        int bits;
        int compression;
        int reduction;
        int expectedSize;  // of 32 x 32 after the skipped levels
    };
    // Each case reduces 32 by its skipped levels: one level gives 16 and two give 8. The 16-bit
    // and compressed cases keep 32.
    const Case cases[] = {
        {true, 32, 0, 0, 32}, {false, 32, 0, 0, 32}, {false, 16, 0, 0, 32}, {false, 32, 1, 0, 32},
        {true, 32, 0, 1, 16}, {false, 32, 0, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mipmaps " << !c.noMipmaps << " bits " << c.bits << " compression "
                                        << c.compression << " reduction " << c.reduction);
        gConfig.textureBits = c.bits;
        gConfig.textureCompression = c.compression;
        gConfig.textureReduction = c.reduction;
        Texture cleared(1, rs.get(), c.noMipmaps, false), black(1, rs.get(), c.noMipmaps, false);
        // The reference is an empty texture of the same size, filled with zeros through
        // UpdateTexture and made under the same config as the black one.
        ASSERT_TRUE(cleared.CreateTexture("cleared", 32, 32, 0, 0, 0, 0, 0, 0.0f));
        const std::vector<uint8_t> zeros(32 * 32 * 4, 0);
        ASSERT_TRUE(cleared.UpdateTexture(zeros.data(), 0, 0));
        ASSERT_TRUE(black.CreateBlackTexture("black", 32, 32));
        // The black texture made here owns its frames; the named-share test covers the opposite
        // case.
        EXPECT_TRUE(black.OwnsFrames());
        EXPECT_EQ(black.Frame(0)->width, c.expectedSize);
        const auto expected = TextureLevels(GLuint(cleared.Frame(0)->glName));
        const auto levels = TextureLevels(GLuint(black.Frame(0)->glName));
        // Without mipmaps there is exactly one level; with them, as many levels as the cleared
        // reference has.
        EXPECT_EQ(levels.size(), c.noMipmaps ? 1u : expected.size());
        EXPECT_TRUE(levels == expected);
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels[0][0] | levels[0][1] | levels[0][2], 0);
        // At level 0 the colour is 0 and alpha is 255.
        EXPECT_EQ(levels[0][3], 255);
    }
}

TEST_F(RenderTest, BlackTextureSharedByNameClearsTheOtherPicture)
{
    auto rs = MakeState();
    Texture painted(1, rs.get(), true, false);
    // Named "grab", the name the black texture below asks for.
    ASSERT_TRUE(painted.CreateTexture("grab", 8, 8, 0, 0, 0, 0, 0, 0.0f));
    const std::vector<uint8_t> white(8 * 8 * 4, 255);
    ASSERT_TRUE(painted.UpdateTexture(white.data(), 0, 0));
    Texture black(1, rs.get(), true, false);
    ASSERT_TRUE(black.CreateBlackTexture("grab", 8, 8));
    // The name matched an existing texture, so the black texture shares it instead of owning a
    // frame, and clearing it blackens the white picture.
    EXPECT_FALSE(black.OwnsFrames());
    EXPECT_EQ(black.Frame(0)->glName, painted.Frame(0)->glName);
    const auto levels = TextureLevels(GLuint(painted.Frame(0)->glName));
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0][0] | levels[0][1] | levels[0][2], 0);

    // Over the driver's limit there is no GL texture to clear.
    GLint limit = 0;
    qgl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    Texture huge(1, rs.get(), true, false);
    // At twice the driver's largest size no texture can be made, so the call fails.
    EXPECT_FALSE(huge.CreateBlackTexture("huge", limit * 2, 4));
}

TEST_F(RenderTest, SixCubeFacesShareTheFirstFramesTexture)
{
    auto rs = MakeState();
    if (!rs->Extensions().cubeMap) GTEST_SKIP() << "no cube maps";
    const uint32_t colours[6] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0x00FFFFu, 0xFF00FFu};
    // Faces 1 to 6 are -X, +X, -Z, +Z, +Y, -Y.
    const GLenum targets[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                               GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                               GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};
    Texture t(6, rs.get(), false, false);
    LoadCubeFaces(&t, colours);
    // Six frames, one per face, but only frame 0 holds a GL name; the others stay at -1.
    ASSERT_EQ(t.FrameCount(), 6);
    ASSERT_GE(t.Frame(0)->glName, 0);
    for (int f = 1; f < 6; ++f) EXPECT_EQ(t.Frame(f)->glName, -1) << f;
    // Each face is read from the single cube texture of frame 0.
    qgl.BindTexture(GL_TEXTURE_CUBE_MAP, GLuint(t.Frame(0)->glName));
    for (int f = 0; f < 6; ++f) {
        uint8_t pixels[4 * 4 * 4] = {};
        qgl.GetTexImage(targets[f], 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        EXPECT_EQ(pixels[0], uint8_t(colours[f] >> 16)) << f;
        EXPECT_EQ(pixels[1], uint8_t(colours[f] >> 8)) << f;
        EXPECT_EQ(pixels[2], uint8_t(colours[f])) << f;
        // Every face has its mip chain down to 1 x 1.
        GLint width = 0;
        // The faces are 4 x 4, so 4 -> 2 -> 1 makes level 2 the 1 x 1 image.
        qgl.GetTexLevelParameteriv(targets[f], 2, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, 1) << f;
    }
    qgl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTest, ImageSmallerThanTheSkipGetsNoGLTexture)
{
    auto rs = MakeState();
    std::string path = WriteImage("tiny.bmp", 2, 2, [](int, int) { return 0x123456u; });
    // Two skipped levels on a 2 x 2 image would take it below one pixel.
    gConfig.textureReduction = 2;
    Texture t(1, rs.get(), false, false);
    // The result is not checked, because the test is about what the frame holds afterwards.
    t.LoadTexture(path.c_str(), 1, 0, 0, 1.0f);
    ASSERT_EQ(t.FrameCount(), 1);
    // A frame exists but has no GL name, so binding it leaves unit 0 empty.
    EXPECT_EQ(t.Frame(0)->glName, -1);
    t.Bind(0);
    EXPECT_EQ(rs->BoundTexture(0), nullptr);
}

TEST_F(RenderTest, SizesThatAreNotPowersOfTwoAreRefused)
{
    auto rs = MakeState();
    // 100 is not a power of two, while 64 is.
    std::string path = WriteImage("odd.bmp", 100, 64, [](int, int) { return 0x808080u; });
    CountingGL gl;
    Texture t(1, rs.get(), false, false);
    EXPECT_FALSE(t.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
    EXPECT_EQ(t.FrameCount(), 0);
    // The load is refused before any texture name is made.
    EXPECT_EQ(gGenTextures, 0);
    EXPECT_TRUE(log_.Contains("Texture size is not a power of two"));
    EXPECT_GE(log_.ErrorCount(), 1);
}

TEST_F(RenderTest, ColourKeyedSixteenBitTextureUsesOneBitAlpha)
{
    auto rs = MakeState();
    // At 16 bits a keyed image takes a format with one-bit alpha.
    gConfig.textureBits = 16;
    // Pure green is the default colour key.
    std::string path = WriteImage("keyed.bmp", 4, 4, [](int x, int) { return x == 0 ? 0x00FF00u : 0xFF0000u; });
    // Installed before the load so that the upload's internal format is recorded.
    CountingGL gl;
    Texture t(1, rs.get(), true, false);
    ASSERT_TRUE(t.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
    EXPECT_EQ(gLastInternalFormat, GL_RGB5_A1);
    EXPECT_EQ(t.GetColourKeyed(), 1);
    std::vector<uint8_t> back(4 * 4 * 4);
    qgl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.Frame(0)->glName));
    qgl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    // Pixel 0 is at x = 0, in the key column; bytes 4 to 7 are pixel x = 1.
    EXPECT_EQ(back[3], 0);    // the key pixel is transparent
    EXPECT_EQ(back[7], 255);  // the others opaque
}

TEST_F(RenderTest, UploadFormatFollowsKeyAlphaDepthAndCompression)
{
    auto rs = MakeState();
    struct Case {
        // The fields are texture bits, compression, colour key and alpha. Keyed images get RGB5A1
        // at 16 bits and RGBA8 at 32; images with alpha get RGBA4 at 16 bits; plain ones get RGB5
        // or RGB8. With compression on, keyed images give CompressedRGBA, alpha images
        // CompressedRGBA2 and plain ones CompressedRGB, even at 16 bits.
        int bits, compression, keyed, alpha;
        UploadFormat expected;
    } cases[] = {
        {16, 0, 1, 0, UploadFormat::RGB5A1},          {32, 0, 1, 0, UploadFormat::RGBA8},
        {32, 1, 1, 0, UploadFormat::CompressedRGBA},  {16, 0, 0, 1, UploadFormat::RGBA4},
        {32, 0, 0, 1, UploadFormat::RGBA8},           {32, 1, 0, 1, UploadFormat::CompressedRGBA2},
        {16, 0, 0, 0, UploadFormat::RGB5},            {32, 0, 0, 0, UploadFormat::RGB8},
        {16, 1, 0, 0, UploadFormat::CompressedRGB},
    };
    for (const Case& c : cases) {
        gConfig.textureBits = c.bits;
        gConfig.textureCompression = c.compression;
        Texture t(1, rs.get(), false, false);
        EXPECT_EQ(t.ChooseUploadFormat(c.keyed, c.alpha), c.expected) << c.bits << c.compression << c.keyed << c.alpha;
        // The fourth constructor argument marks a texture that matches the screen.
        Texture screen(1, rs.get(), false, true);  // matching the screen: never compressed
        gConfig.colorBits = 32;
        // Checked with colorBits at 32 for every case.
        EXPECT_NE(screen.ChooseUploadFormat(c.keyed, c.alpha), UploadFormat::CompressedRGB);
    }
}

TEST_F(RenderTest, HalvingAveragesEachBlockRoundingEachQuarterDown)
{
    // 2 x 2 -> 1 x 1: each byte is the sum of the four bytes divided by 4 one by one.
    uint8_t pixels[16] = {1, 4, 255, 0, 2, 4, 255, 0, 3, 4, 255, 0, 4, 4, 255, 255};
    int w = 2, h = 2;
    Texture::HalveImage(pixels, &w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    // Red is 1, 2, 3, 4; green 4 in each pixel; blue 255 in each; alpha 0, 0, 0, 255. Each quarter
    // is taken before adding, so 1/4, 2/4 and 3/4 round to 0 and 4/4 gives 1: red ends at 1, where
    // the exact average of 2.5 would give 2.
    EXPECT_EQ(pixels[0], 0 + 0 + 0 + 1);
    EXPECT_EQ(pixels[1], 4);
    // 255 / 4 = 63, and four of those make 252; alpha is a single quarter of 255, which is 63.
    EXPECT_EQ(pixels[2], 63 * 4);
    EXPECT_EQ(pixels[3], 63);
    // A column of height 1 uses the same row twice.
    uint8_t row[8] = {8, 0, 0, 0, 16, 0, 0, 0};
    w = 2;
    h = 1;
    Texture::HalveImage(row, &w, &h);
    // With height 1, red 8 and 16 become 8/4 twice plus 16/4 twice: 2 + 2 + 4 + 4 = 12, the
    // average of the two.
    EXPECT_EQ(row[0], 2 + 2 + 4 + 4);
}

TEST_F(RenderTest, FlatHeightMapBecomesStraightUpNormals)
{
    std::vector<uint8_t> pixels(4 * 4 * 4, 100);
    Texture::MakeNormalMap(pixels.data(), 4, 4, 1.0f);
    // A flat map gives (128, 128, 255): zero x and y, full z.
    EXPECT_EQ(pixels[0], 128);
    EXPECT_EQ(pixels[1], 128);
    EXPECT_EQ(pixels[2], 255);
    EXPECT_EQ(pixels[3], 100);  // alpha kept
    // A slope in x tilts the normal towards +x where the height falls.
    std::vector<uint8_t> ramp(4 * 1 * 4, 0);
    // Heights 200, 150, 100 and 50 fall towards +x.
    for (int x = 0; x < 4; ++x) ramp[x * 4] = ramp[x * 4 + 1] = ramp[x * 4 + 2] = uint8_t(200 - x * 50);
    Texture::MakeNormalMap(ramp.data(), 4, 1, 1.0f);
    // Red above 128 means a positive x component.
    EXPECT_GT(ramp[0], 128);
}

TEST_F(RenderTest, AnimatedTextureFollowsThePlacementTime)
{
    auto rs = MakeState();
    // Ten 1 x 1 BMP frames at 5 frames per second.
    std::vector<uint8_t> file;
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 10; ++i) {
        // Frame i is red at i * 20, so every frame can be told apart.
        uint8_t rgba[4] = {uint8_t(i * 20), 0, 0, 255};
        // The same file is reused on each pass; its bytes are read back before the next write.
        std::string framePath = dir_.File("frame.bmp");
        ASSERT_TRUE(WriteBMP(framePath.c_str(), rgba, 1, 1, true));
        std::vector<uint8_t> bytes = test::ReadFileBytes(framePath);
        // Each BMP's offset from the start of the file, taken before that BMP is appended.
        offsets.push_back(uint32_t(file.size()));
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    // Appends v least significant byte first.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    // After the ten BMPs come the tag, then 10 (the frame count), 5 (frames per second), 1, and
    // the ten offsets.
    file.insert(file.end(), {'F', 'A', 'N', 'I'});
    u32(10);
    u32(5);
    u32(1);
    for (uint32_t o : offsets) u32(o);
    std::string path = dir_.File("anim.fan");
    test::WriteFile(path, file);

    Texture t(1, rs.get(), true, false);
    ASSERT_TRUE(t.LoadTexture(path.c_str(), 0, 0, 0, 0.0f));
    EXPECT_EQ(t.FrameCount(), 10);
    EXPECT_EQ(t.FrameRate(), 5.0f);
    t.Placement()->time = 10.0f;  // animation frames at 25 per second
    // Both times fit frame = floor(time * 5 / 25) mod 10: a time of 10 gives 2, and 55 gives 11,
    // which wraps to 1.
    EXPECT_EQ(t.CurrentFrameIndex(), 2);
    t.Placement()->time = 55.0f;
    EXPECT_EQ(t.CurrentFrameIndex(), 1);
    t.Bind(0);
    // Bind uses the placement time, so unit 0 holds frame 1.
    EXPECT_EQ(rs->BoundTexture(0), t.Frame(1));
}

TEST_F(RenderTest, UnbindingAReflectionMappedUnitGoesBackToTwoD)
{
    auto rs = MakeState();
    if (!rs->Extensions().cubeMap) GTEST_SKIP() << "no cube maps";
    Texture t(6, rs.get(), true, false);
    LoadCubeFaces(&t, {0x336699u, 0x336699u, 0x336699u, 0x336699u, 0x336699u, 0x336699u});
    // Placement kind 2 makes the bind turn on the cube-map target and R generation, which the
    // checks below read from GL.
    t.Placement()->kind = 2;
    t.Bind(0);
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(qgl.IsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_TRUE(qgl.IsEnabled(GL_TEXTURE_GEN_R));
    // Unbinding puts the unit back to 2D texturing with R generation off.
    rs->SetTexture(0, nullptr, nullptr);
    EXPECT_FALSE(qgl.IsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_TRUE(qgl.IsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(qgl.IsEnabled(GL_TEXTURE_GEN_R));
}

TEST_F(RenderTest, SameFrameWithAnotherPlacementChangesNothing)
{
    auto rs = MakeState();
    std::string path = WriteImage("p.bmp", 4, 4, [](int, int) { return 0x102030u; });
    Texture t(1, rs.get(), true, false);
    ASSERT_TRUE(t.LoadTexture(path.c_str(), 1, 0, 0, 1.0f));
    TexturePlacement other;
    // Kind 1 is set on the other placement only.
    other.kind = 1;
    rs->SetTexture(0, t.Placement(), t.Frame(0));
    CountingGL gl;
    // The same frame on the same unit makes no call, and S generation stays off even though the
    // placement differs.
    EXPECT_EQ(gl.Count([&] { rs->SetTexture(0, &other, t.Frame(0)); }), 0);
    EXPECT_FALSE(qgl.IsEnabled(GL_TEXTURE_GEN_S));
}

TEST_F(RenderTest, ColourKeySpriteIsPaddedMaskedAndDrawn)
{
    auto rs = MakeState();
    // 5 x 3 picture, its left column in the colour key (pure green).
    std::string path = WriteImage("sprite.bmp", 5, 3, [](int x, int) { return x == 0 ? 0x00FF00u : 0xC08040u; });
    // The 640 x 480 passed here sets the scale: the picture's 5 pixels over 640.
    ColourKeyImage sprite(rs.get(), path.c_str(), 640, 480);
    ASSERT_TRUE(sprite.Ok());
    // Each side goes up to the next power of two: 5 -> 8, 3 -> 4, 3000 -> 4096, and 1 stays 1.
    EXPECT_EQ(sprite.PaddedWidth(), 8);
    EXPECT_EQ(sprite.PaddedHeight(), 4);
    // The mask is 0 in the key column and 255 elsewhere.
    EXPECT_EQ(sprite.MaskAt(0, 1), 0);
    EXPECT_EQ(sprite.MaskAt(1, 1), 255);
    EXPECT_FLOAT_EQ(sprite.ScaleX(), 5.0f / 640.0f);
    // Hit tests look at the mask under the point, inside the clip rectangle.
    EXPECT_FALSE(sprite.HitTest(0.0f, 0.0f, 1.0f, 1.0f, 0.05f, 0.5f, nullptr));
    // Drawn over 0..1, the key column covers x below 0.2, so x = 0.05 lands in it and misses while
    // x = 0.5 hits. The clip rectangle ends at x = 0.4, so the same point outside it fails.
    EXPECT_TRUE(sprite.HitTest(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, nullptr));
    const float clip[4] = {0.0f, 0.0f, 0.4f, 1.0f};
    EXPECT_FALSE(sprite.HitTest(0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, clip));
    EXPECT_EQ(ColourKeyImage::PaddedSize(3000), 4096);
    EXPECT_EQ(ColourKeyImage::PaddedSize(1), 1);

    CameraParams camera;
    camera.fieldOfView = 90.0f;
    const float viewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    rs->SetViewport(viewport);
    rs->BeginFrame(&camera);
    rs->SetClipRange(-1.0f, -1.0f);
    rs->SetModelView(0, nullptr);
    // Alpha-test drawing, so masked pixels are dropped rather than blended.
    rs->SetRenderStates(DepthMode::Off, SwitchMode::Off, SwitchMode::On, CullMode::Off, BlendMode::AlphaTest);
    rs->ClearColour(0xFF000000u);
    sprite.Draw(0.0f, 0.0f, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
    // The middle of the screen shows the sprite's colour; its keyed column stays black.
    uint8_t centre[4] = {}, left[4] = {};
    // Pixel (128, 128) is the middle of the window; x = 10 is about 0.04 of the width, inside the
    // key column.
    qgl.ReadPixels(128, 128, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    qgl.ReadPixels(10, 128, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    EXPECT_NEAR(centre[0], 0xC0, 3);
    EXPECT_NEAR(centre[1], 0x80, 3);
    // Green is 0 because the pure-green key column was not drawn, leaving the black clear.
    EXPECT_EQ(left[1], 0);
}

// ---------------------------------------------------------------------------
// Vertex buffers

TEST_F(RenderTest, VertexBufferLaysOutPresentAttributesInOrder)
{
    auto rs = MakeState();
    // Normals and colours are only read by the second buffer.
    std::vector<float> positions(30), texCoords(20), normals(30), colours(40);
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = float(i);
    for (size_t i = 0; i < texCoords.size(); ++i) texCoords[i] = 100.0f + float(i);
    VertexSources sources;
    sources.data[kAttribPosition] = positions.data();
    sources.data[kAttribTexCoord0] = texCoords.data();
    // Ten vertices with a position and a first texture coordinate: 12 + 8 = 20 bytes each, 200 in
    // all.
    int index = rs->AddVertexBuffer(0, 10, sources);
    ASSERT_GE(index, 0);
    VertexBuffer* vb = rs->GetVertexBuffer(index);
    EXPECT_EQ(vb->ByteSize(), 10 * 20);
    EXPECT_EQ(vb->Offset(kAttribPosition), 0);
    // Offsets count floats: texture coordinates start after the 10 * 3 position floats.
    EXPECT_EQ(vb->Offset(kAttribTexCoord0), 30);
    EXPECT_EQ(vb->Offset(kAttribNormal), -1);
    // Float 30 is the first texture coordinate, 100.
    EXPECT_EQ(vb->Data()[30], 100.0f);
    EXPECT_EQ(vb->Path(), VertexPath::Plain);

    VertexSources all;
    all.data[kAttribPosition] = positions.data();
    all.data[kAttribColour] = colours.data();
    all.data[kAttribNormal] = normals.data();
    all.data[kAttribTexCoord1] = texCoords.data();
    // The layout follows attribute order (position, colour, normal, texture 1), not the order in
    // which the sources were filled. Colour starts at 30, normal at 30 + 10 * 4 = 70 and texture
    // at 70 + 10 * 3 = 100.
    VertexBuffer* full = rs->GetVertexBuffer(rs->AddVertexBuffer(0, 10, all));
    EXPECT_EQ(full->Offset(kAttribColour), 30);
    EXPECT_EQ(full->Offset(kAttribNormal), 70);
    EXPECT_EQ(full->Offset(kAttribTexCoord1), 100);
    // 12 + 16 + 12 + 8 = 48 bytes per vertex, 480 for ten.
    EXPECT_EQ(full->ByteSize(), 10 * (12 + 16 + 12 + 8));
}

TEST_F(RenderTest, SelectingTheSameBufferBindsOnceUntilItChanges)
{
    auto rs = MakeState();
    std::vector<float> positions(12, 1.0f);
    VertexSources sources;
    sources.data[kAttribPosition] = positions.data();
    int index = rs->AddVertexBuffer(1, 4, sources);
    CountingGL gl;
    rs->SelectVertexBuffer(index);
    // A second select of the same unchanged buffer sets no vertex pointer.
    rs->SelectVertexBuffer(index);
    EXPECT_EQ(gVertexPointerCalls, 1);
    positions[0] = 5.0f;
    // The update copies the sources again, so the new 5 shows up in the buffer.
    rs->UpdateVertexBuffer(index, 4, sources);
    EXPECT_EQ(rs->GetVertexBuffer(index)->Data()[0], 5.0f);
    rs->SelectVertexBuffer(index);
    // After an update, the next select sets the pointer again.
    EXPECT_EQ(gVertexPointerCalls, 2);
}

TEST_F(RenderTest, VertexPathFollowsSettingsAndDriver)
{
    GLExtensions ext;
    VertexRangeBlock none, block;
    // A 16-byte block; none keeps its default, empty pointers.
    uint8_t memory[16];
    block.start = block.next = memory;
    block.end = memory + 16;
    // The third argument asks for compiled arrays and the fourth for hardware buffers, as the case
    // fields in the next test name them.
    EXPECT_EQ(VertexBuffer::ChoosePath(ext, none, false, false), VertexPath::Plain);
    EXPECT_EQ(VertexBuffer::ChoosePath(ext, none, true, false), VertexPath::Compiled);
    ext.vertexArrayRange = ext.vertexArrayRange2 = ext.fences = 1;
    EXPECT_EQ(VertexBuffer::ChoosePath(ext, block, false, true), VertexPath::ArrayRange);
    // The range extension alone is not enough: without a block the compiled path is taken.
    EXPECT_EQ(VertexBuffer::ChoosePath(ext, none, true, true), VertexPath::Compiled);  // no range block
    ext.objectBuffers = 1;
    // Object buffers come first whenever they are offered.
    EXPECT_EQ(VertexBuffer::ChoosePath(ext, block, false, true), VertexPath::ObjectBuffer);
}

TEST_F(RenderTest, BufferObjectsComeAfterTheVendorPaths)
{
    struct Case {
        int32_t objectBuffers, range, bufferObjects;
        bool compiled, hardware;
        VertexPath expected;
    } cases[] = {
        {0, 0, 1, false, false, VertexPath::Plain},         // no buffers asked for
        {0, 0, 1, true, false, VertexPath::BufferObject},   // compiled arrays asked for
        {0, 0, 1, false, true, VertexPath::BufferObject},   // no vendor path
        {0, 1, 1, false, true, VertexPath::ArrayRange},     // the vendor path wins
        {1, 1, 1, true, true, VertexPath::ObjectBuffer},
        {0, 0, 0, true, true, VertexPath::Compiled},        // no buffer objects
    };
    uint8_t memory[16];
    for (const Case& c : cases) {
        GLExtensions ext;
        ext.objectBuffers = c.objectBuffers;
        ext.vertexArrayRange = ext.vertexArrayRange2 = ext.fences = c.range;
        ext.bufferObjects = c.bufferObjects;
        VertexRangeBlock block;
        if (c.range) {
            // The block gets memory only in cases that test the range path.
            block.start = block.next = memory;
            block.end = memory + 16;
        }
        EXPECT_EQ(VertexBuffer::ChoosePath(ext, block, c.compiled, c.hardware), c.expected)
            << c.objectBuffers << c.range << c.bufferObjects << c.compiled << c.hardware;
    }
}

// Clip-space drawing: no projection, no model view, every test pixel known.
void EnterClipSpace(RenderState& rs)
{
    // Depth off, colour writes on, no culling, opaque.
    rs.SetRenderStates(DepthMode::Off, SwitchMode::Off, SwitchMode::On, CullMode::Off, BlendMode::Opaque);
    rs.SetLighting(SwitchMode::Off);
    rs.SetTexture(0, nullptr, nullptr);
    // Identity projection and model view make vertex positions clip coordinates, and the viewport
    // maps -1..1 onto the 256 x 256 window.
    qgl.MatrixMode(GL_PROJECTION);
    qgl.LoadIdentity();
    qgl.MatrixMode(GL_MODELVIEW);
    qgl.LoadIdentity();
    qgl.Viewport(0, 0, 256, 256);
    rs.ClearColour(0xFF000000u);
}

uint32_t PixelAt(int x, int y)
{
    uint8_t p[4] = {};
    qgl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Packs red, green and blue as 0xRRGGBB; rows count from the bottom, as ReadPixels does.
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

TEST_F(RenderTest, BufferObjectUpdatesReachTheNextDraw)
{
    // Set before the state is made so that the state chooses buffer objects.
    gConfig.vertexBuffers = 1;
    auto rs = MakeState();
    if (!rs->HasBufferObjects()) GTEST_SKIP() << "no buffer objects";
    // Two triangles: the left half of the window red, the right half green.
    float positions[18] = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 0, -1, 0, 1, -1, 0, 1, 1, 0};
    float colours[24];
    // The left triangle is (-1,-1), (0,-1), (-1,1) and the right one (0,-1), (1,-1), (1,1);
    // vertices 0 to 2 are red and 3 to 5 green.
    for (int v = 0; v < 6; ++v) {
        const float c[4] = {v < 3 ? 1.0f : 0.0f, v < 3 ? 0.0f : 1.0f, 0.0f, 1.0f};
        std::copy(c, c + 4, colours + 4 * v);
    }
    VertexSources sources;
    sources.data[kAttribPosition] = positions;
    sources.data[kAttribColour] = colours;
    const int index = rs->AddVertexBuffer(1, 6, sources);
    ASSERT_EQ(rs->GetVertexBuffer(index)->Path(), VertexPath::BufferObject);
    static const uint32_t kIndices[6] = {0, 1, 2, 3, 4, 5};
    auto draw = [&] {
        EnterClipSpace(*rs);
        rs->SelectVertexBuffer(index);
        rs->DrawTriangles(kIndices, 6);
    };
    draw();
    // (20, 60) is clip (-0.84, -0.53), inside the left triangle; (200, 60) is (0.56, -0.53),
    // inside the right one.
    EXPECT_EQ(PixelAt(20, 60), 0xFF0000u);
    EXPECT_EQ(PixelAt(200, 60), 0x00FF00u);

    // An update of the first three vertices turns the left triangle blue and
    // leaves the right one as it was uploaded.
    float blue[12] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    VertexSources part;
    part.data[kAttribColour] = blue;
    // Only the colours of three vertices change; positions and the other colours keep their
    // uploaded values.
    rs->UpdateVertexBuffer(index, 3, part);
    draw();
    EXPECT_EQ(PixelAt(20, 60), 0x0000FFu);
    EXPECT_EQ(PixelAt(200, 60), 0x00FF00u);

    // An update of every vertex (fresh storage) moves the right triangle.
    positions[12] = 0.5f;  // vertex 4 pulled in from the right edge
    // Float 12 is the x of vertex 4, which sits at (1, -1); setting it to 0.5 moves that vertex.
    VertexSources moved;
    moved.data[kAttribPosition] = positions;
    rs->UpdateVertexBuffer(index, 6, moved);
    draw();
    EXPECT_EQ(PixelAt(20, 60), 0x0000FFu);
    // The right triangle is now (0,-1), (0.5,-1), (1,1). At row 5, y = -0.96, it spans x from 0.02
    // to 0.51, so pixel 250 (x 0.95) lies outside and stays black, while pixel 150 (x 0.17) lies
    // inside and is green.
    EXPECT_EQ(PixelAt(250, 5), 0x000000u);
    EXPECT_EQ(PixelAt(150, 5), 0x00FF00u);
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTest, IndexBuffersUseSixteenBitsWhereTheyFitAndDrawTheSamePixels)
{
    gConfig.vertexBuffers = 1;
    struct Case {
        int32_t vertexCount;
        int32_t indexBytes;
    } cases[] = {{3, 2}, {65536, 2}, {65537, 4}};
    // 3 and 65536 vertices have largest indices 2 and 65535, which fit in 16 bits; 65537 vertices
    // give 65536, which needs 4 bytes.
    for (const Case& c : cases) {
        // A fresh state for each case, created after vertexBuffers is on.
        auto rs = MakeState();
        // GTEST_SKIP here leaves the whole test, not just this case.
        if (!rs->HasBufferObjects()) GTEST_SKIP() << "no buffer objects";
        // The triangle's corners are the last three vertices, so the largest
        // index is vertexCount - 1.
        std::vector<float> positions(static_cast<size_t>(c.vertexCount) * 3, 0.0f);
        const float corners[9] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
        std::copy(corners, corners + 9, positions.end() - 9);
        VertexSources sources;
        sources.data[kAttribPosition] = positions.data();
        const int vertices = rs->AddVertexBuffer(0, c.vertexCount, sources);
        const uint32_t last = static_cast<uint32_t>(c.vertexCount) - 1;
        // The triangle twice over: the first copy is drawn from client memory and the second from
        // the index buffer.
        const uint32_t indices[6] = {last - 2, last - 1, last, last - 2, last - 1, last};
        // Sized for 6 indices and given the vertex count, which decides the index width.
        const int index = rs->AddIndexBuffer(0, 6, c.vertexCount);
        ASSERT_GE(index, 0);
        rs->UpdateIndexBuffer(index, indices, 6);
        EXPECT_EQ(rs->GetIndexBuffer(index)->IndexBytes(), c.indexBytes) << c.vertexCount;

        const float white[4] = {1, 1, 1, 1};
        EnterClipSpace(*rs);
        rs->SetColour(white);
        rs->SelectVertexBuffer(vertices);
        rs->DrawTriangles(indices, 3);
        std::vector<uint8_t> fromClient(256 * 256 * 4), fromBuffer(256 * 256 * 4);
        qgl.ReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, fromClient.data());
        EnterClipSpace(*rs);
        rs->SetColour(white);
        rs->DrawIndexBuffer(index, 3, 3, false);  // the second copy of the triangle
        qgl.ReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, fromBuffer.data());
        // (128, 110) is clip (0, -0.14), inside the triangle with corners (-0.5,-0.5), (0.5,-0.5)
        // and (0, 0.5).
        EXPECT_EQ(PixelAt(128, 110), 0xFFFFFFu) << c.vertexCount;
        // Both draws must give identical pixels over the whole window.
        EXPECT_TRUE(fromClient == fromBuffer) << c.vertexCount;
        EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
    }
}

// ---------------------------------------------------------------------------
// Material passes

TEST_F(RenderTest, MaterialPassTypeAndTextureEnvironment)
{
    auto rs = MakeState();
    // Each case gives the power of two nearest its input: 20 -> 16, 50 -> 64, 1 -> 1.
    EXPECT_EQ(MaterialPass::SpecularExponent(20.0f), 16);
    EXPECT_EQ(MaterialPass::SpecularExponent(50.0f), 64);
    EXPECT_EQ(MaterialPass::SpecularExponent(1.0f), 1);

    MaterialParams layered;
    layered.slots[0] = 0;
    layered.slots[1] = 1;
    // Two slots with layer mode 4 build a texture-environment pass.
    layered.layerMode = 4;
    layered.passIndex = rs->AddMaterialPass(&layered);
    ASSERT_GE(layered.passIndex, 0);
    EXPECT_EQ(rs->GetMaterialPass(layered.passIndex)->Type(), MaterialPass::kTypeTextureEnv);
    rs->SetMaterial(&layered, 1.0f);
    EXPECT_EQ(rs->CurrentMaterialPass(), layered.passIndex);
    if (rs->Extensions().multitexture) {
        qgl.ActiveTextureARB(GL_TEXTURE0_ARB + 1);
        GLint mode = 0;
        qgl.GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        // Unit 1 combines the second layer by adding when the driver has GL_ADD, and by blending
        // otherwise.
        EXPECT_EQ(mode, rs->Extensions().envAdd ? GL_ADD : GL_BLEND);
        qgl.ActiveTextureARB(GL_TEXTURE0_ARB);
        // The test changed the active unit without going through the state, so the state's cached
        // unit is marked as unknown.
        rs->InvalidateActiveUnit();
    }
    // A normal-mapped material takes a program where the driver has one.
    MaterialParams bumped;
    bumped.type = 1;
    bumped.slots[0] = 0;
    bumped.slots[3] = 1;
    bumped.cosinePower = 20.0f;
    int pass = rs->AddMaterialPass(&bumped);
    // The most capable path present wins: register combiners, then fragment shaders, then the
    // texture environment.
    int expected = rs->Extensions().registerCombiners ? MaterialPass::kTypeRegisterCombiners
                   : rs->Extensions().fragmentShader  ? MaterialPass::kTypeFragmentShader
                                                      : MaterialPass::kTypeTextureEnv;
    EXPECT_EQ(rs->GetMaterialPass(pass)->Type(), expected);
    bumped.passIndex = pass;
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
    rs->SetMaterial(&bumped, 1.0f);
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
    rs->SetMaterial(nullptr, 1.0f);
    // Clearing the material leaves no pass current.
    EXPECT_EQ(rs->CurrentMaterialPass(), -1);
}

TEST_F(RenderTest, EveryMaterialLayoutBuildsAPassTheDriverAccepts)
{
    auto rs = MakeState();
    // Clears one pending error, so the first check counts only this test's calls.
    qgl.GetError();
    int programs = 0;
    // 16 slot masks x 2 types x 3 powers = 96 passes, each one set and then cleared.
    for (int slots = 0; slots < 16; ++slots) {
        for (int type : {0, 1}) {
            for (float power : {1.0f, 20.0f, 100.0f}) {
                {
                    // (slots + type) % 5 runs through layer modes 0 to 4.
                    int layerMode = (slots + type) % 5;
                    MaterialParams m;
                    m.type = type;
                    m.cosinePower = power;
                    m.layerMode = layerMode;
                    // Bit s of the mask sets slot s to s, and a clear bit leaves it at -1; this
                    // covers slots 0 to 3.
                    for (int s = 0; s < 4; ++s) m.slots[s] = (slots >> s) & 1 ? s : -1;
                    m.passIndex = rs->AddMaterialPass(&m);
                    ASSERT_GE(m.passIndex, 0);
                    rs->SetMaterial(&m, 1.0f);
                    rs->SetMaterial(nullptr, 1.0f);
                    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR)) << "slots " << slots << " type " << type;
                    MaterialPass* pass = rs->GetMaterialPass(m.passIndex);
                    if (pass->Type() == MaterialPass::kTypeFragmentShader) ++programs;
                    // Only materials with a specular map or a normal map get programs.
                    if (!(m.HasSlot(3) || m.HasSlot(4))) {
                        EXPECT_EQ(pass->Type(), MaterialPass::kTypeTextureEnv);
                    }
                }
            }
        }
    }
    if (rs->Extensions().fragmentShader) {
        EXPECT_GT(programs, 0);
    }
    // The table holds 256 passes; the next one is refused.
    while (rs->AddMaterialPass(nullptr) >= 0) {
    }
    // The refused pass is logged.
    EXPECT_TRUE(log_.Contains("Too many material passes"));
}

TEST_F(RenderTest, LightsTakeFreeSlotsAndSkipDarkOnes)
{
    auto rs = MakeState();
    LightParams spot;
    // A type 3 light with a cone and a penumbra; the test reads GL's spot settings back.
    spot.type = 3;
    spot.coneAngle = 30.0f;
    spot.penumbraAngle = 10.0f;
    LightParams dark;
    dark.intensity = 0.001f;
    // A light this faint takes no slot.
    rs->EnableLight(&dark);
    EXPECT_EQ(rs->LightInSlot(0), nullptr);
    rs->EnableLight(&spot);
    EXPECT_EQ(rs->LightInSlot(0), &spot);
    float cutoff = 0, exponent = 0;
    qgl.GetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &cutoff);
    qgl.GetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &exponent);
    // The cutoff of 40 is the cone of 30 plus the penumbra of 10.
    EXPECT_EQ(cutoff, 40.0f);
    EXPECT_EQ(exponent, 2.0f);
    EXPECT_TRUE(qgl.IsEnabled(GL_LIGHT0));
    rs->DisableAllLights();
    // Every light slot goes off, GL_LIGHT0 included.
    EXPECT_FALSE(qgl.IsEnabled(GL_LIGHT0));
}

// A lit, textured grid at eye depth 0.5 under a point light in front of it:
// the highlight sits in the middle, and the dark grey texture shows whether
// it was added after texturing (separate specular colour) or modulated.
std::vector<uint8_t> DrawLitGrid(RenderState& rs, const MaterialParams& material, bool asSentBefore)
{
    // A default MaterialParams, used as the starting material.
    const MaterialParams black;
    LightParams light;
    light.position[2] = -0.2f;  // the engine's z runs opposite to GL's eye z
    EnterClipSpace(rs);
    rs.SetLighting(SwitchMode::On);
    rs.EnableLight(&light);
    rs.SetMaterial(&black, 1.0f);  // the state the real material has to switch from
    rs.SetMaterial(&material, 1.0f);
    // The reference sets separate specular colour and shininess itself, after the material has
    // been applied, with shininess at 0.64 of the cosine power (40 gives 25.6).
    if (asSentBefore) {
        qgl.LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        qgl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, material.cosinePower * 0.64f);
    }
    GLuint texture = 0;
    // A 0x40 grey that modulates the lit colour.
    const std::vector<uint8_t> grey(4 * 4 * 3, 0x40);
    qgl.GenTextures(1, &texture);
    qgl.BindTexture(GL_TEXTURE_2D, texture);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    qgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, grey.data());
    qgl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    qgl.Enable(GL_TEXTURE_2D);
    // 16 x 16 cells spanning -0.9..0.9 in x and y at z -0.5; each row is one strip that takes the
    // upper and then the lower vertex of each column.
    constexpr int kCells = 16;
    for (int row = 0; row < kCells; ++row) {
        qgl.Begin(GL_TRIANGLE_STRIP);
        qgl.Normal3f(0.0f, 0.0f, 1.0f);
        // One normal and one texture coordinate, the centre texel, serve every vertex.
        qgl.TexCoord2f(0.5f, 0.5f);
        for (int column = 0; column <= kCells; ++column) {
            for (int r : {row + 1, row}) {
                qgl.Vertex3f(-0.9f + 1.8f * column / kCells, -0.9f + 1.8f * r / kCells, -0.5f);
            }
        }
        qgl.End();
    }
    qgl.Disable(GL_TEXTURE_2D);
    qgl.BindTexture(GL_TEXTURE_2D, 0);
    qgl.DeleteTextures(1, &texture);
    std::vector<uint8_t> pixels(256 * 256 * 4);
    // Read before the state is reset, so the picture is the lit grid.
    qgl.ReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    rs.SetMaterial(nullptr, 1.0f);
    rs.DisableAllLights();
    rs.SetLighting(SwitchMode::Off);
    return pixels;
}

TEST_F(RenderTest, BlackSpecularLeavesTheHighlightOutWithTheSamePixels)
{
    struct Case {
        const char* name;
        float specular[3];
        bool separate;  // the colour control GL is left with
    } cases[] = {
        {"black", {0.0f, 0.0f, 0.0f}, false},
        {"blue only", {0.0f, 0.0f, 1.0f}, true},
        {"faint red", {0.01f, 0.0f, 0.0f}, true},
    };
    // Each case draws with the state's own choices, then redraws with a reference that forces
    // separate specular, and compares the two.
    for (const Case& c : cases) {
        MaterialParams material;
        material.diffuse[0] = material.diffuse[1] = material.diffuse[2] = 0.6f;
        std::copy(c.specular, c.specular + 3, material.specular);
        material.cosinePower = 40.0f;
        // A state is made per case and destroyed before the reference is made, so only one exists
        // at a time.
        auto rs = MakeState();
        if (!rs->Extensions().separateSpecular) GTEST_SKIP() << "no separate specular colour";
        const std::vector<uint8_t> drawn = DrawLitGrid(*rs, material, false);
        // Applied again so the colour control can be read with this material current.
        rs->SetMaterial(&material, 1.0f);
        GLint control = 0;
        qgl.GetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &control);
        // Black specular leaves single colour; any specular that is not black, even a faint red,
        // turns separate specular on.
        EXPECT_EQ(control, c.separate ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR) << c.name;
        rs.reset();
        auto reference = MakeState();
        // Both grids must match exactly, so for black specular the single-colour path draws the
        // same pixels as the forced separate one.
        EXPECT_TRUE(drawn == DrawLitGrid(*reference, material, true)) << c.name;
        EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR)) << c.name;
        if (c.specular[2] > 0.0f) {
            // The highlight is there, added after the texture: far brighter
            // in the middle than the grey texture lets the diffuse light be.
            const uint8_t* middle = &drawn[(128 * 256 + 128) * 4];
            // Pixel (128, 128), the window centre, in RGBA bytes.
            EXPECT_GT(middle[2], middle[0] + 100) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Render targets and screenshots

TEST_F(RenderTest, PBufferTargetRendersIntoItsTexture)
{
    auto rs = MakeState();
    if (!rs->Extensions().pbuffer) GTEST_SKIP() << "no framebuffer objects";
    // A 64 x 64 target named "glow".
    PBufferTarget target(rs.get(), &rs->Extensions(), "glow", 64, 64);
    ASSERT_TRUE(target.Ok());
    target.BeginTarget();
    // Cleared red while drawing into the target.
    rs->ClearColour(0xFFFF0000u);
    target.EndTarget();
    // Binding makes the target's texture current on GL_TEXTURE_2D for the read below.
    target.BindTarget();
    std::vector<uint8_t> pixels(64 * 64 * 4);
    qgl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // At least 250 rather than 255, which leaves room for conversion of the colour.
    EXPECT_GE(pixels[0], 250);
    EXPECT_EQ(pixels[1], 0);
    target.ReleaseTarget();
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTest, PBufferTargetMakesSmallerLevelsOnlyFromAPicture)
{
    auto rs = MakeState();
    if (!rs->Extensions().pbuffer) GTEST_SKIP() << "no framebuffer objects";
    PBufferTarget target(rs.get(), &rs->Extensions(), "glow", 64, 64);
    ASSERT_TRUE(target.Ok());
    // Created: level 0 only, nothing drawn yet to make smaller levels of.
    EXPECT_EQ(BoundLevelSize(target.TextureName(), 0, GL_TEXTURE_WIDTH), 64);
    // Level 1 has width 0, meaning no storage yet.
    EXPECT_EQ(BoundLevelSize(target.TextureName(), 1, GL_TEXTURE_WIDTH), 0);
    GLint automatic = GL_FALSE;
    qgl.GetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &automatic);
    // The texture asks GL to generate its mipmaps.
    EXPECT_EQ(automatic, GL_TRUE);
    // Each bind after drawing makes every level from the picture.
    struct Picture {
        uint32_t colour;
        bool red;  // else green
    };
    for (const Picture& picture : {Picture{0xFFFF0000u, true}, Picture{0xFF00FF00u, false}}) {
        target.BeginTarget();
        rs->ClearColour(picture.colour);
        target.EndTarget();
        target.BindTarget();
        // 64 halves six times to reach 1, so level 6 is 1 x 1.
        EXPECT_EQ(BoundLevelSize(target.TextureName(), 6, GL_TEXTURE_WIDTH), 1);
        uint8_t pixel[4] = {};
        qgl.GetTexImage(GL_TEXTURE_2D, 6, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // The smallest level follows each new picture: red first, then green.
        EXPECT_EQ(pixel[0] >= 250, picture.red) << std::hex << picture.colour;
        EXPECT_EQ(pixel[1] >= 250, !picture.red) << std::hex << picture.colour;
        target.ReleaseTarget();
    }
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderTest, OffscreenFrameLargerThanTheWindowTakesItsPlace)
{
    // The test context is 256 x 256; the frame is far wider and taller.
    constexpr int kWidth = 2000, kHeight = 1200;
    // The state is made at the frame's size, not the window's.
    auto rs = std::make_unique<RenderState>(kWidth, kHeight, 8);
    if (!rs->Extensions().pbuffer) GTEST_SKIP() << "no framebuffer objects";
    {
        OffscreenFrame frame;
        // Create makes the frame take the window's place.
        ASSERT_TRUE(frame.Create(kWidth, kHeight)) << frame.Error();
        GLint stencilBits = 0;
        qgl.GetIntegerv(GL_STENCIL_BITS, &stencilBits);
        // The frame brings its own 8-bit stencil.
        EXPECT_EQ(stencilBits, 8);
        rs->ClearColour(0xFF00007Fu);  // bytes below 128 come back exactly
        // An effect's own target draws elsewhere and then hands back to
        // "the window": that must be the frame, not the window's buffer.
        PBufferTarget target(rs.get(), &rs->Extensions(), "glow", 64, 64);
        // The target draws elsewhere and then hands back, so the frame must still be the
        // destination afterwards.
        ASSERT_TRUE(target.Ok());
        target.BeginTarget();
        rs->ClearColour(0xFFFF0000u);
        target.EndTarget();
        qgl.Enable(GL_SCISSOR_TEST);
        // In GL's bottom-up rows this is the top-right 100 x 100 corner.
        qgl.Scissor(kWidth - 100, kHeight - 100, 100, 100);  // GL's top right
        // Cleared after the target ended, so this must land in the frame.
        rs->ClearColour(0xFF007F00u);
        qgl.Disable(GL_SCISSOR_TEST);

        std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
        // Bytes come back blue, green, red, alpha, and row 0 is the bottom.
        frame.ReadBGRA(bgra.data());
        auto pixel = [&](int x, int row) {
            const uint8_t* p = &bgra[(size_t(row) * kWidth + x) * 4];
            // Packs each pixel as 0xRRGGBB.
            return uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
        };
        EXPECT_EQ(pixel(0, 0), 0x00007fu);                      // bottom left
        EXPECT_EQ(pixel(kWidth - 101, kHeight - 1), 0x00007fu);  // beside the green corner
        EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), 0x007f00u);    // top right, drawn after the target
        EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
    }
    // Destroying the frame hands the window back.
    EXPECT_EQ(FboWindowFramebuffer(), 0u) << "the window is the window again";
    GLint bound = -1;
    qgl.GetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);

    OffscreenFrame tooLarge;
    // A million pixels wide is refused, with an error that names a limit.
    EXPECT_FALSE(tooLarge.Create(1000000, 16));
    EXPECT_NE(std::string(tooLarge.Error()).find("at most"), std::string::npos) << tooLarge.Error();
    EXPECT_EQ(FboWindowFramebuffer(), 0u);
}

TEST_F(RenderTest, CopyFramebufferMeasuresFromTheTopLeft)
{
    auto rs = MakeState();
    Texture t(1, rs.get(), true, false);
    // A 16 x 16 texture without mipmaps.
    ASSERT_TRUE(t.CreateTexture("grab", 16, 16, 0, 0, 0, 0, 0, 0.0f));
    rs->ClearColour(0xFF0000FFu);
    qgl.Enable(GL_SCISSOR_TEST);
    // In GL's bottom-up rows, rows 240 to 255 are the window's top 16 rows.
    qgl.Scissor(0, 256 - 16, 16, 16);  // the window's top-left corner
    rs->ClearColour(0xFF00FF00u);
    qgl.Disable(GL_SCISSOR_TEST);
    // The copy starts at the window's top-left corner, so the green corner, not the blue bottom,
    // lands in the texture.
    ASSERT_TRUE(t.CopyFramebuffer(0, 0, 0, 16, 16, 0));
    std::vector<uint8_t> pixels(16 * 16 * 4);
    qgl.BindTexture(GL_TEXTURE_2D, GLuint(t.Frame(0)->glName));
    qgl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_GE(pixels[1], 250);
    EXPECT_EQ(pixels[2], 0);
    // 32 x 32 is larger than the 16 x 16 frame.
    EXPECT_FALSE(t.CopyFramebuffer(0, 0, 0, 32, 32, 0));  // larger than the frame
}

TEST_F(RenderTest, ScreenshotRowsRunTopDown)
{
    auto rs = MakeState();
    rs->ClearColour(0xFF0000FFu);  // blue everywhere
    qgl.Enable(GL_SCISSOR_TEST);
    // Rows 128 to 255 counted from the bottom, which is the upper half.
    qgl.Scissor(0, 128, 256, 128);  // GL's upper half
    rs->ClearColour(0xFFFF0000u);
    qgl.Disable(GL_SCISSOR_TEST);
    std::string path = dir_.File("shot.bmp");
    ASSERT_TRUE(rs->SaveScreenshot(path.c_str()));
    ImagePixels image;
    // Loads the file as RGBA, red first.
    ASSERT_TRUE(LoadImage(path.c_str(), &image, true));
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 256);
    // The file's first row is the window's top row.
    EXPECT_GE(image.pixels[0], 250);  // top row red
    EXPECT_EQ(image.pixels[2], 0);
    // The start of row 255, the bottom of the window.
    size_t last = (size_t(255) * 256) * 4;
    EXPECT_EQ(image.pixels[last], 0);  // bottom row blue
    EXPECT_GE(image.pixels[last + 2], 250);
}

} // namespace
} // namespace varneth
