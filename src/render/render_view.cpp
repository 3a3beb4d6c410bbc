/*
 * Turns a camera's field of view and near distance, plus a viewport rectangle given as window
 * fractions, into a GL viewport and projection matrix. It keeps the projection's scales and view
 * bounds for projecting points and testing whether they can be seen. SetCamera, SetViewport and
 * SetClipRange each store their input and then rebuild through UpdateProjection, which does
 * nothing until both a camera and a viewport are set. IsPointVisible compares a point's distance
 * with the depth buffer. It reads the depth either from the copy SnapshotDepth filled for the
 * viewport or from a single GL pixel read.
 */
#include "render/render_view.h"

#include "platform/gl_api.h"
#include "render/camera_params.h"
#include "render/fbo_pbuffer.h"
#include "render/render_state.h"

#include <cmath>

namespace varneth {

namespace {

struct PixelRect {
    int x0, y0, x1, y1;
};

// Fractions become whole pixels by truncation, each clamped into 0..width or 0..height; for
// example, width 640 and rect {0.25, 0, 0.75, 1} give x0 160 and x1 480.
PixelRect ViewportPixels(const float* rect, int width, int height)
{
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    PixelRect r;
    r.x0 = clamp(static_cast<int>(static_cast<float>(width) * rect[0]), width);
    r.x1 = clamp(static_cast<int>(static_cast<float>(width) * rect[2]), width);
    r.y0 = clamp(static_cast<int>(static_cast<float>(height) * rect[1]), height);
    r.y1 = clamp(static_cast<int>(static_cast<float>(height) * rect[3]), height);
    return r;
}

} // namespace

RenderView::RenderView(RenderState* state, int width, int height) : state_(state), width_(width), height_(height)
{
    // A zero or negative height gives aspect 1 instead of a division by zero.
    aspect_ = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    const size_t pixels = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    // The copy spans the whole window, not just the viewport, so both readers index it as y *
    // width + x. An empty window still gets one float, so the array is never null.
    depthSnapshot_ = std::make_unique<float[]>(pixels ? pixels : 1);
}

RenderView::~RenderView() = default;

void RenderView::SetCamera(const CameraParams* camera)
{
    camera_ = camera;
    UpdateProjection();
}

void RenderView::SetViewport(const float* rect)
{
    // Only the pointer is compared, so new values written into the same array need an explicit
    // UpdateProjection.
    if (rect == viewport_) return;
    viewport_ = rect;
    UpdateProjection();
}

void RenderView::SetClipRange(float nearDistance, float farDistance)
{
    if (camera_) {
        // Negative distances are replaced only while a camera is set; without one they are stored
        // negative and the fog range is left alone.
        if (nearDistance < 0.0f) nearDistance = camera_->nearDistance;
        if (farDistance < 0.0f) farDistance = camera_->farDistance;
    }
    if (nearDistance == clipNear_ && farDistance == clipFar_) return;
    clipNear_ = nearDistance;
    clipFar_ = farDistance;
    // Linear fog runs over the visible depth range.
    if (nearDistance > 0.0f && farDistance > 0.0f && state_) state_->SetFogRange(nearDistance, farDistance);
    UpdateProjection();
}

void RenderView::UpdateProjection()
{
    if (!camera_ || !viewport_) return;
    float left = viewport_[0], bottom = viewport_[1], right = viewport_[2], top = viewport_[3];
    float w = static_cast<float>(width_), h = static_cast<float>(height_);
    // The viewport rectangle is truncated to whole pixels from the fractions times the window
    // size.
    qgl.Viewport(static_cast<GLint>(w * left), static_cast<GLint>(h * bottom),
                 static_cast<GLsizei>((right - left) * w), static_cast<GLsizei>((top - bottom) * h));
    // Half the field of view in radians.
    float a = camera_->fieldOfView * 0.008726646f;
    float cot = std::cos(a) / std::sin(a);
    float nearDistance = camera_->nearDistance;
    // The far plane is always kFarPlane: m[10] = -(f+n)/(f-n), m[14] = -2fn/(f-n) and m[11] = -1
    // form a standard perspective matrix in GL's column order.
    float k = 2.0f * kFarPlane / (kFarPlane - nearDistance);
    GLfloat m[16] = {};
    // The horizontal scale divides by the viewport's share of the width times the aspect. With a
    // field of view of 90, cot is 1; a full viewport at aspect 1.333 then gives m[0] 0.75 and m[5]
    // 1.
    float width = (right - left) * aspect_;
    float height = top - bottom;
    m[0] = width != 0.0f ? cot / width : 0.0f;
    m[5] = height != 0.0f ? cot / height : 0.0f;
    m[10] = 1.0f - k;
    m[11] = -1.0f;
    m[14] = -(k * nearDistance);
    qgl.MatrixMode(GL_PROJECTION);
    qgl.LoadMatrixf(m);
    scaleX_ = m[0];
    scaleY_ = m[5];
    // The bounds are the x/z and y/z slopes at the frustum edges, so scaleX 0.75 gives ±1.333.
    // Near and far come from the clip range, not from the matrix.
    viewBounds_.xMin = scaleX_ != 0.0f ? -1.0f / scaleX_ : 0.0f;
    viewBounds_.xMax = scaleX_ != 0.0f ? 1.0f / scaleX_ : 0.0f;
    viewBounds_.yMin = scaleY_ != 0.0f ? -1.0f / scaleY_ : 0.0f;
    viewBounds_.yMax = scaleY_ != 0.0f ? 1.0f / scaleY_ : 0.0f;
    viewBounds_.near = clipNear_;
    viewBounds_.far = clipFar_;
}

void RenderView::GetProjectionScales(float* scaleX, float* scaleY) const
{
    if (scaleX) *scaleX = scaleX_;
    if (scaleY) *scaleY = scaleY_;
}

// Divides by depth, then applies the matrix's scales: with scaleX 0.75, a point at (2, 0, 4) gives
// x 0.375.
void RenderView::ProjectPoint(const float* p, float* x, float* y) const
{
    *x = scaleX_ * p[0] / p[2];
    *y = scaleY_ * p[1] / p[2];
}

void RenderView::SnapshotDepth(int32_t enable)
{
    // Cleared first, so every early return leaves IsPointVisible reading GL one pixel at a time.
    depthSnapshotValid_ = false;
    if (!viewport_ || !enable || width_ <= 0 || height_ <= 0) return;
    PixelRect r = ViewportPixels(viewport_, width_, height_);
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    depthSnapshotValid_ = true;
    // Rows of the snapshot are window-wide so a pixel is found at y * width + x.
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, width_);
    // A multisampled frame's depth is read from its resolved copy.
    const bool resolved = FboBeginWindowRead(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, true);
    qgl.ReadPixels(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_DEPTH_COMPONENT, GL_FLOAT,
                   depthSnapshot_.get() + static_cast<size_t>(r.y0) * static_cast<size_t>(width_) +
                       static_cast<size_t>(r.x0));
    if (resolved) FboEndWindowRead();
    // The row length goes back to 0 so later pack reads are tightly packed again; the alignment of
    // 4 is left as set.
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
}

bool RenderView::IsPointVisible(const float* p)
{
    if (!camera_ || !viewport_) return false;
    float z = p[2];
    // Near is inclusive and far exclusive; both come from the clip range.
    if (z < viewBounds_.near || z >= viewBounds_.far) return false;
    float u = p[0] / z, v = p[1] / z;
    if (!(u >= viewBounds_.xMin && u < viewBounds_.xMax && v >= viewBounds_.yMin && v < viewBounds_.yMax)) return false;
    float left = viewport_[0], bottom = viewport_[1], right = viewport_[2], top = viewport_[3];
    float w = static_cast<float>(width_), h = static_cast<float>(height_);
    // u * scaleX runs from -1 to 1 across the viewport; with a full viewport 640 wide, u 0 lands
    // at px 320.
    float px = (right - left) * w * (u * scaleX_ + 1.0f) * 0.5f + w * left;
    int py = static_cast<int>((top - bottom) * h * (1.0f - v * scaleY_) * 0.5f + (1.0f - top) * h);
    int ix = static_cast<int>(px);
    // The point may project just outside the window through rounding.
    if (ix < 0 || ix >= width_ || py < 0 || py >= height_) return false;
    float d = 1.0f;
    if (depthSnapshotValid_) {
        d = depthSnapshot_[static_cast<size_t>(py) * static_cast<size_t>(width_) + static_cast<size_t>(ix)];
    } else {
        const bool resolved = FboBeginWindowRead(ix, py, 1, 1, true);
        qgl.ReadPixels(ix, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        if (resolved) FboEndWindowRead();
    }
    if (d >= 1.0f) return true;  // nothing drawn there: open sky
    // near / (1 - d) turns the stored depth into a distance. With near 1 and d 0.5 the surface is
    // at 2, so a point at z 1.5 is visible and one at z 3 is not.
    return camera_->nearDistance / (1.0f - d) >= z;
}

} // namespace varneth
