#include "studio/studio.h"

#include "platform/app_window.h"
#include "platform/music.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "studio/imgui_gl_renderer.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <algorithm>

namespace varneth {

namespace {

constexpr float kReferenceHeight = 720.0f;  // the overlay's sizes are made for a window this high
constexpr float kMaxScale = 3.0f;

int ButtonIndex(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// Where a window of this frame stands: Begin on a window already begun this
// frame appends to it (nothing is drawn here).
Studio::Rect WindowRect(const char* name)
{
    ImGui::Begin(name);
    const Studio::Rect rect = {ImGui::GetWindowPos().x, ImGui::GetWindowPos().y, ImGui::GetWindowSize().x,
                               ImGui::GetWindowSize().y};
    ImGui::End();
    return rect;
}

void StudioStyle()
{
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 1.0f;
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_WindowBg] = ImVec4(0.09f, 0.10f, 0.13f, 0.90f);
    colours[ImGuiCol_TitleBg] = ImVec4(0.20f, 0.24f, 0.34f, 1.0f);
    colours[ImGuiCol_TitleBgActive] = ImVec4(0.26f, 0.36f, 0.56f, 1.0f);
    colours[ImGuiCol_TitleBgCollapsed] = ImVec4(0.20f, 0.24f, 0.34f, 0.8f);
}

} // namespace

Studio::Studio(SceneManager* scene, AppWindow* window, const char* sceneScriptPath)
    : scene_(scene), window_(window), transport_(scene), timeline_(scene, &transport_, sceneScriptPath)
{
    if (!scene_ || !window_ || !window_->Handle() || !scene_->Renderer()) return;
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Nothing is written beside the production: the layout is the studio's own.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    StudioStyle();
    ApplyScale(window_->Width(), window_->Height());
    renderer_ = std::make_unique<ImGuiGLRenderer>(scene_->Renderer());
    if (!ImGui_ImplSDL2_InitForOpenGL(window_->Handle(), SDL_GL_GetCurrentContext()) ||
        !renderer_->CreateFontTexture()) {
        LogLine(LogLevel::Error, "The studio's overlay cannot be drawn in this window: it stays off");
        ImGui_ImplSDL2_Shutdown();
        renderer_.reset();
        ImGui::DestroyContext(context_);
        context_ = nullptr;
    }
}

Studio::~Studio()
{
    if (!context_) return;
    ImGui::SetCurrentContext(context_);
    renderer_.reset();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context_);
    // Music held by the pause plays on for whatever comes after.
    if (Music* music = scene_->GetMusic()) music->SetPaused(false);
}

void Studio::ApplyScale(int width, int height)
{
    // The window is not resizable: its size is known once. A small window
    // keeps the readable base size.
    const float byHeight = static_cast<float>(height) / kReferenceHeight;
    const float byWidth = static_cast<float>(width) / (kReferenceHeight * 16.0f / 9.0f);
    scale_ = std::clamp(std::min(byHeight, byWidth), 1.0f, kMaxScale);
    ImGui::GetStyle().ScaleAllSizes(scale_);
    ImGui::GetIO().FontGlobalScale = scale_;
}

bool Studio::EventHook(void* user, const SDL_Event& event)
{
    return static_cast<Studio*>(user)->HandleEvent(event);
}

bool Studio::HandleEvent(const SDL_Event& event)
{
    if (!context_) return false;
    ImGui::SetCurrentContext(context_);
    const ImGuiIO& io = ImGui::GetIO();
    const bool typing = visible_ && io.WantTextInput;
    if (event.type == SDL_KEYDOWN && !typing) {
        const SDL_Keycode key = event.key.keysym.sym;
        const bool repeat = event.key.repeat != 0;
        if (key == kKeyHide) {
            if (!repeat) visible_ = !visible_;
            return true;
        }
        if (key == kKeyPlay) {
            if (!repeat) transport_.TogglePause();
            return true;
        }
        if (key == kKeyStepBack || key == kKeyStepOn) {
            transport_.Step(key == kKeyStepOn ? 1 : -1);
            return true;
        }
        if (key == kKeyPreviousSwitch || key == kKeyNextSwitch) {
            transport_.JumpToSwitch(key == kKeyNextSwitch ? 1 : -1);
            return true;
        }
    }
    // The pointer as the events move it, whether or not the overlay shows.
    switch (event.type) {
    case SDL_MOUSEMOTION:
        mouseX_ = event.motion.x;
        mouseY_ = event.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        mouseX_ = event.button.x;
        mouseY_ = event.button.y;
        const int b = ButtonIndex(event.button.button);
        if (b >= 0) {
            mouseHeld_[b] = event.type == SDL_MOUSEBUTTONDOWN;
            if (mouseHeld_[b]) mousePressed_[b] = true;
        }
        break;
    }
    default:
        break;
    }
    if (!visible_) return false;
    ImGui_ImplSDL2_ProcessEvent(&event);
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
        return io.WantCaptureKeyboard;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
    case SDL_MOUSEMOTION:
        return io.WantCaptureMouse;
    default:
        // Releases reach the player too, so that no key or button it saw
        // go down stays held there.
        return false;
    }
}

void Studio::Frame(float frameTime)
{
    transport_.Frame(frameTime);
}

void Studio::DrawOverlay()
{
    if (!context_ || !visible_) return;
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The pointer from the events (see mouseX_).
    if (mouseX_ >= 0) io.MousePos = ImVec2(static_cast<float>(mouseX_), static_cast<float>(mouseY_));
    for (int b = 0; b < 3; ++b) {
        io.MouseDown[b] = mouseHeld_[b] || mousePressed_[b];
        mousePressed_[b] = false;
    }
    ImGui::NewFrame();

    const float width = io.DisplaySize.x;
    const float height = io.DisplaySize.y;
    const float timelineHeight = std::floor(height * kTimelineHeight);
    const float sideWidth = std::floor(width * kSideWidth);
    const float sideHeight = std::floor((height - timelineHeight) * 0.5f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse;

    ImGui::SetNextWindowPos(ImVec2(0.0f, height - timelineHeight), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, timelineHeight), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Timeline", nullptr, flags | ImGuiWindowFlags_NoScrollbar)) timeline_.Draw();
    timelineRect_ = {ImGui::GetWindowPos().x, ImGui::GetWindowPos().y, ImGui::GetWindowSize().x,
                     ImGui::GetWindowSize().y};
    ImGui::End();

    // The inspector and the track editor open their own windows, placed for
    // a window of their own; the studio moves them, on its first frame, into
    // the column right of the picture, above the timeline (from the next
    // frame on; then the author places them).
    inspector_.Draw(*scene_);
    tracks_.Draw(*scene_);
    if (!placed_) {
        placed_ = true;
        ImGui::SetWindowPos("Inspector", ImVec2(width - sideWidth, 0.0f));
        ImGui::SetWindowSize("Inspector", ImVec2(sideWidth, sideHeight));
        ImGui::SetWindowPos("Sync tracks", ImVec2(width - sideWidth, sideHeight));
        ImGui::SetWindowSize("Sync tracks", ImVec2(sideWidth, sideHeight));
    }
    inspectorRect_ = WindowRect("Inspector");
    tracksRect_ = WindowRect("Sync tracks");

    ImGui::Render();
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(window_->Handle(), &drawableWidth, &drawableHeight);
    renderer_->Draw(ImGui::GetDrawData(), drawableWidth, drawableHeight);
}

} // namespace varneth
