#pragma once
// Studio: the player's editing overlay (--studio). Owns the Dear ImGui
// context, its GL renderer, the transport and the panels: the timeline at
// the bottom, the inspector and the sync tracks' editor on the right. The
// main loop hands it each frame (Frame: the transport moves the clock and
// the scene is drawn) and, once the frame's screenshot point is past,
// DrawOverlay; the window hands it every event first (EventHook), and an
// event the overlay takes never reaches the player. Its own keys are ones
// the player leaves alone: space plays and pauses, [ and ] step a frame,
// Page Up and Page Down jump between switches, F3 hides the overlay. The
// overlay scales with the window. Given the scene manager, the window and
// the scene script's path (none owned); without a window or GL context
// (Ok false) only the transport works.

#include "studio/inspector_panel.h"
#include "studio/timeline_panel.h"
#include "studio/track_panel.h"
#include "studio/transport.h"

#include <SDL.h>

#include <memory>

struct ImGuiContext;

namespace varneth {

class AppWindow;
class ImGuiGLRenderer;
class SceneManager;

class Studio {
public:
    static constexpr SDL_Keycode kKeyPlay = SDLK_SPACE;
    static constexpr SDL_Keycode kKeyStepBack = SDLK_LEFTBRACKET;
    static constexpr SDL_Keycode kKeyStepOn = SDLK_RIGHTBRACKET;
    static constexpr SDL_Keycode kKeyPreviousSwitch = SDLK_PAGEUP;
    static constexpr SDL_Keycode kKeyNextSwitch = SDLK_PAGEDOWN;
    static constexpr SDL_Keycode kKeyHide = SDLK_F3;
    static constexpr float kTimelineHeight = 0.26f;  // of the window's height
    static constexpr float kSideWidth = 0.32f;       // of the window's width, the inspector's and tracks' column

    Studio(SceneManager* scene, AppWindow* window, const char* sceneScriptPath);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // The overlay can be drawn (a window and a GL context were given).
    bool Ok() const { return context_ != nullptr; }

    // AppWindow's hook (user: the Studio).
    static bool EventHook(void* user, const SDL_Event& event);
    // One event; true when the overlay takes it from the player.
    bool HandleEvent(const SDL_Event& event);

    // The frame: the clock moves as the transport says, the scene is drawn.
    void Frame(float frameTime);
    // The overlay over the drawn frame (after its screenshot was taken).
    void DrawOverlay();

    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    Transport& GetTransport() { return transport_; }
    TimelinePanel& Timeline() { return timeline_; }
    TrackPanel& Tracks() { return tracks_; }
    InspectorPanel& Inspector() { return inspector_; }
    // The window's rectangles of the panels in the last overlay drawn
    // (pixels: x, y, width, height), for tests and the docs' picture.
    struct Rect {
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    };
    Rect TimelineRect() const { return timelineRect_; }
    Rect InspectorRect() const { return inspectorRect_; }
    Rect TracksRect() const { return tracksRect_; }
    // The timeline's drawing area inside its window (pixels).
    TimelinePanel::Area TimelineArea() const { return timeline_.LastArea(); }

private:
    void ApplyScale(int width, int height);

    SceneManager* scene_;
    AppWindow* window_;
    Transport transport_;
    TimelinePanel timeline_;
    InspectorPanel inspector_;
    TrackPanel tracks_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<ImGuiGLRenderer> renderer_;
    bool visible_ = true;
    bool placed_ = false;  // the panels' windows have their first places
    // The pointer as the events tell it: SDL's own mouse state does not
    // follow events pushed or sent to the window.
    int mouseX_ = -1;
    int mouseY_ = -1;
    bool mouseHeld_[3] = {};
    bool mousePressed_[3] = {};  // pressed since the last frame (a quick click still counts)
    float scale_ = 1.0f;
    Rect timelineRect_;
    Rect inspectorRect_;
    Rect tracksRect_;
};

} // namespace varneth
