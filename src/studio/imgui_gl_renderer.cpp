/*
 * Draws Dear ImGui's draw lists with the engine's fixed-function GL entry points and owns the font
 * atlas texture. CreateFontTexture uploads the atlas pixels to a GL texture and stores its name as
 * the atlas's texture id. Draw saves the GL state, sets up a 2D pass with blending and scissoring,
 * draws each command's triangles from client memory, then restores the state. Both methods bind
 * textures without going through the renderer's cache, so they tell the renderer to forget what it
 * cached. The destructor deletes the texture and clears the atlas's id.
 */
#include "studio/imgui_gl_renderer.h"

#include "platform/gl_api.h"
#include "render/render_state.h"

#include <imgui.h>

#include <cstddef>

namespace varneth {

namespace {

// The client arrays the overlay turns on or off, and whether each was on.
struct ClientArrays {
    // One saved flag per texture unit the draw walks; units above the renderer's limit cannot be
    // recorded.
    static constexpr int kMaxUnits = RenderState::kMaxUnits;
    GLboolean vertex = GL_FALSE;
    GLboolean colour = GL_FALSE;
    GLboolean normal = GL_FALSE;
    GLboolean fogCoord = GL_FALSE;
    GLboolean secondary = GL_FALSE;
    GLboolean texCoord[kMaxUnits] = {};
};

} // namespace

// The texture is deleted only if one was made and DeleteTextures is loaded, but the atlas's id is
// cleared whenever a texture was made, so ImGui does not keep a name that is gone.
ImGuiGLRenderer::~ImGuiGLRenderer()
{
    if (fontTexture_ && qgl.DeleteTextures) {
        const GLuint name = fontTexture_;
        qgl.DeleteTextures(1, &name);
    }
    if (fontTexture_) ImGui::GetIO().Fonts->SetTexID(nullptr);
}

bool ImGuiGLRenderer::CreateFontTexture()
{
    // Fails without a renderer or the GenTextures entry point, and also when GL hands back name 0.
    if (!renderer_ || !qgl.GenTextures) return false;
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Four bytes per pixel, width by height, owned by the atlas.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    GLuint name = 0;
    qgl.GenTextures(1, &name);
    if (!name) return false;
    // Bound behind the cache: it forgets the unit afterwards.
    renderer_->SelectUnit(0);
    qgl.BindTexture(GL_TEXTURE_2D, name);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Tightly packed rows whatever unpack state the engine left, since an RGBA32 row is width
    // times 4 bytes.
    qgl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    qgl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    qgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Unbinding leaves unit 0 holding texture 0, which the renderer's cache does not know, so its
    // record for the unit is dropped.
    qgl.BindTexture(GL_TEXTURE_2D, 0);
    renderer_->ForgetUnitTexture();
    fontTexture_ = name;
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(name)));
    return true;
}

void ImGuiGLRenderer::Draw(const ImDrawData* data, int width, int height)
{
    // A zero-sized framebuffer or an empty frame returns before any GL state is touched.
    if (!renderer_ || !data || width <= 0 || height <= 0 || data->CmdListsCount == 0) return;
    const GLExtensions& ext = renderer_->Extensions();
    // Without multitexture only unit 0 is saved and reset.
    const int units = ext.multitexture ? renderer_->Caps().textureUnits : 1;

    // The server side as a whole (enables, blending, texture bindings and
    // environment of every unit, viewport, scissor, polygon mode, fog,
    // lighting, the current colour) goes back with one pop.
    qgl.PushAttrib(GL_ALL_ATTRIB_BITS);
    // PushAttrib covers server state only, so the client arrays' on/off state is recorded by hand
    // and put back after drawing.
    ClientArrays saved;
    saved.vertex = qgl.IsEnabled(GL_VERTEX_ARRAY);
    saved.colour = qgl.IsEnabled(GL_COLOR_ARRAY);
    saved.normal = qgl.IsEnabled(GL_NORMAL_ARRAY);
    if (ext.fogCoord) saved.fogCoord = qgl.IsEnabled(GL_FOG_COORDINATE_ARRAY_EXT);
    if (ext.secondaryColour) saved.secondary = qgl.IsEnabled(GL_SECONDARY_COLOR_ARRAY_EXT);
    // The walk runs from the highest unit down so that both the client and the server active unit
    // end on unit 0, where the overlay's coordinates and texture go.
    for (int unit = units - 1; unit >= 0; --unit) {
        if (ext.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
        saved.texCoord[unit] = qgl.IsEnabled(GL_TEXTURE_COORD_ARRAY);
        if (unit > 0) qgl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        if (ext.multitexture) {
            // Only unit 0 textures the overlay.
            qgl.ActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
            if (unit > 0) {
                qgl.Disable(GL_TEXTURE_2D);
                qgl.Disable(GL_TEXTURE_CUBE_MAP_ARB);
            }
        }
    }
    // Client memory, not buffer objects, holds the lists.
    renderer_->BindArrayBuffer(0);
    renderer_->BindElementBuffer(0);

    qgl.Enable(GL_BLEND);
    qgl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Clears state the scene pass may have left on, any of which would hide or tint the flat
    // overlay.
    for (GLenum cap : {GLenum(GL_CULL_FACE), GLenum(GL_DEPTH_TEST), GLenum(GL_STENCIL_TEST), GLenum(GL_LIGHTING),
                       GLenum(GL_COLOR_MATERIAL), GLenum(GL_FOG), GLenum(GL_ALPHA_TEST), GLenum(GL_TEXTURE_GEN_S),
                       GLenum(GL_TEXTURE_GEN_T), GLenum(GL_TEXTURE_GEN_R), GLenum(GL_TEXTURE_GEN_Q),
                       GLenum(GL_TEXTURE_CUBE_MAP_ARB), GLenum(GL_NORMALIZE), GLenum(GL_POLYGON_OFFSET_FILL)}) {
        qgl.Disable(cap);
    }
    if (ext.secondaryColour) qgl.Disable(GL_COLOR_SUM_EXT);
    qgl.Enable(GL_SCISSOR_TEST);
    qgl.Enable(GL_TEXTURE_2D);
    qgl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    qgl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    qgl.ShadeModel(GL_SMOOTH);
    qgl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    qgl.DisableClientState(GL_NORMAL_ARRAY);
    if (ext.fogCoord) qgl.DisableClientState(GL_FOG_COORDINATE_ARRAY_EXT);
    if (ext.secondaryColour) qgl.DisableClientState(GL_SECONDARY_COLOR_ARRAY_EXT);
    qgl.EnableClientState(GL_VERTEX_ARRAY);
    qgl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    qgl.EnableClientState(GL_COLOR_ARRAY);

    qgl.Viewport(0, 0, width, height);
    qgl.MatrixMode(GL_TEXTURE);
    qgl.PushMatrix();
    qgl.LoadIdentity();
    qgl.MatrixMode(GL_PROJECTION);
    qgl.PushMatrix();
    qgl.LoadIdentity();
    const ImVec2 origin = data->DisplayPos;
    // Top and bottom are swapped so y grows downward as in ImGui; with DisplayPos (0,0) and size
    // 1280 by 720, y 0 is the top edge.
    qgl.Ortho(origin.x, origin.x + data->DisplaySize.x, origin.y + data->DisplaySize.y, origin.y, -1.0, 1.0);
    qgl.MatrixMode(GL_MODELVIEW);
    qgl.PushMatrix();
    qgl.LoadIdentity();

    const ImVec2 scale = data->FramebufferScale;
    // Each list has its own vertex buffer, so the pointers are set again for every list, and
    // IdxOffset counts from that list's indices.
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const char* vertices = reinterpret_cast<const char*>(list->VtxBuffer.Data);
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        qgl.VertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, pos));
        qgl.TexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, uv));
        qgl.ColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, col));
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& command = list->CmdBuffer[c];
            // The studio adds no callbacks of its own.
            if (command.UserCallback) continue;
            // Clip rectangles are in display coordinates: the origin is subtracted, then the
            // framebuffer scale turns them into pixels.
            const float x0 = (command.ClipRect.x - origin.x) * scale.x;
            const float y0 = (command.ClipRect.y - origin.y) * scale.y;
            const float x1 = (command.ClipRect.z - origin.x) * scale.x;
            const float y1 = (command.ClipRect.w - origin.y) * scale.y;
            // A clip rectangle with no area is skipped.
            if (x1 <= x0 || y1 <= y0) continue;
            // GL counts rows from the bottom.
            qgl.Scissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(height) - y1),
                        static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
            // The texture id carries a GL texture name, as CreateFontTexture stored it.
            qgl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<uintptr_t>(command.GetTexID())));
            // The index type follows the size ImGui was built with for ImDrawIdx.
            qgl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(command.ElemCount),
                             sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices + command.IdxOffset);
        }
    }

    // The three matrices are popped in reverse order of their pushes.
    qgl.MatrixMode(GL_MODELVIEW);
    qgl.PopMatrix();
    qgl.MatrixMode(GL_PROJECTION);
    qgl.PopMatrix();
    qgl.MatrixMode(GL_TEXTURE);
    qgl.PopMatrix();
    // Sets each array back to the on or off state it had before the draw.
    auto put = [](GLenum array, GLboolean on) {
        if (on) qgl.EnableClientState(array);
        else qgl.DisableClientState(array);
    };
    put(GL_VERTEX_ARRAY, saved.vertex);
    put(GL_COLOR_ARRAY, saved.colour);
    put(GL_NORMAL_ARRAY, saved.normal);
    if (ext.fogCoord) put(GL_FOG_COORDINATE_ARRAY_EXT, saved.fogCoord);
    if (ext.secondaryColour) put(GL_SECONDARY_COLOR_ARRAY_EXT, saved.secondary);
    // Downward again, so the client active unit ends on unit 0.
    for (int unit = units - 1; unit >= 0; --unit) {
        if (ext.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
        put(GL_TEXTURE_COORD_ARRAY, saved.texCoord[unit]);
    }
    // The matrix mode and the active unit come back with the pop; the
    // client unit is the engine's resting one, unit 0.
    qgl.PopAttrib();
    // The vertex arrays' pointers changed and a texture was bound behind
    // the cache: the next request of each goes to GL.
    renderer_->InvalidateActiveUnit();
    renderer_->ForgetUnitTexture();
}

} // namespace varneth
