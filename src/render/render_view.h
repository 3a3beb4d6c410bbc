#pragma once
// RenderView: where the 3D picture goes and how it is seen: the camera's
// lens, the viewport rectangle, the clip range, the projection made from
// them, and the read-back of the depth buffer that tells whether a point of
// the view is hidden (the lens flares ask). Whoever draws 3D sets its view
// (camera, viewport) before drawing; the 2D layer sets its own viewport and
// leaves the 3D one to the next 3D drawer. One per GL context, beside the
// RenderState whose fog range follows the clip range.
// Given: the context's RenderState (not owned); camera and viewport
// rectangle are their owners' (pointed at, not copied).

#include "math/view_bounds.h"

#include <cstdint>
#include <memory>

namespace varneth {

class RenderState;
struct CameraParams;

class RenderView {
public:
    static constexpr float kFarPlane = 10000.0f;  // projection far plane, whatever the camera says

    RenderView(RenderState* state, int width, int height);
    ~RenderView();
    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    float Aspect() const { return aspect_; }

    void SetCamera(const CameraParams* camera);
    // rect: left, bottom, right, top as fractions of the window (not owned).
    void SetViewport(const float* rect);
    const float* Viewport() const { return viewport_; }
    // A negative distance takes the camera's. Linear fog runs over the range.
    void SetClipRange(float nearDistance, float farDistance);
    // Sends the projection and viewport again (after a render target changed them).
    void UpdateProjection();
    void GetProjectionScales(float* scaleX, float* scaleY) const;
    const ViewBounds& GetViewBounds() const { return viewBounds_; }
    // A camera-space point on the projection plane (x and y in -1..1 on screen).
    void ProjectPoint(const float* p, float* x, float* y) const;

    // Reads the viewport's depth once (enable 0: forget it), so that point
    // tests read memory instead of the GPU.
    void SnapshotDepth(int32_t enable);
    // Whether a camera-space point is in the view and not behind what was drawn.
    bool IsPointVisible(const float* p);

private:
    RenderState* state_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    float aspect_ = 1.0f;
    ViewBounds viewBounds_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    const float* viewport_ = nullptr;
    const CameraParams* camera_ = nullptr;
    float clipNear_ = -1.0f;
    float clipFar_ = -1.0f;
    bool depthSnapshotValid_ = false;
    std::unique_ptr<float[]> depthSnapshot_;
};

} // namespace varneth
