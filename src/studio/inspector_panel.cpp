/*
 * Draws the inspector window each frame from state gathered at the start of Draw. First the frame
 * time is pushed, the node and camera rows are rebuilt from the scene, the log is copied if it has
 * grown and the camera buttons' boxes are cleared; only then are the sections drawn. Camera
 * choices and the free camera's steering write straight into the scene manager: camera mode 0 is
 * the spectator, 1 the camera chosen by index. Lights and materials are looked up again through
 * the object rows (node below 0), and DrawLog reads only the panel's own copy of the log's recent
 * records.
 */
#include "studio/inspector_panel.h"

#include "object/camera.h"
#include "object/light.h"
#include "object/material.h"
#include "object/object.h"
#include "object/texture_record.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "studio/inspector_fly_camera.h"

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <new>

namespace varneth {

namespace {

const ImVec4 kErrorColour(1.0f, 0.38f, 0.38f, 1.0f);
const ImVec4 kWarningColour(1.0f, 1.0f, 0.38f, 1.0f);
const ImVec4 kDimColour(0.6f, 0.6f, 0.6f, 1.0f);
// Scaled by GetFontSize() / 13 where used, so at a font size of 26 the graph is 160 pixels tall.
constexpr float kGraphHeight = 80.0f;  // pixels at a font size of 13
constexpr float kLogHeight = 160.0f;
// About 33.3 ms; the graph's top is the larger of this and the kept maximum, so a run of 16 ms
// frames sits at about half height rather than filling the graph.
constexpr float kGraphFloor = 1000.0f / 30.0f;  // the graph's top is at least a 30 Hz frame

// Sample callback for PlotLines: data is the InspectorFrameTimes handed over in DrawFrameTimes,
// and i counts from the oldest time, so the graph runs from old to new, left to right.
float FrameTimeAt(void* data, int i)
{
    return static_cast<const InspectorFrameTimes*>(data)->At(i);
}

// A row's place, so that two entries of one object in a scene keep their
// tree nodes apart.
const void* RowId(const InspectorNodeRow& row)
{
    // Entry 2, node 5 gives 2 * 1000003 + 7 = 2000013; an object row with node -1 in entry 0 gives
    // 1.
    return reinterpret_cast<const void*>(static_cast<intptr_t>(row.entry) * 1000003 + row.node + 2);
}

void ColourSwatch(const char* id, const float colour[4])
{
    // The swatch drops the alpha and is a square one font size wide; SameLine keeps the caller's
    // text on the same line after it.
    ImGui::ColorButton(id, ImVec4(colour[0], colour[1], colour[2], 1.0f), ImGuiColorEditFlags_NoTooltip,
                       ImVec2(ImGui::GetFontSize(), ImGui::GetFontSize()));
    ImGui::SameLine();
}

void ColourLine(const char* label, const float colour[4])
{
    ColourSwatch(label, colour);
    ImGui::Text("%s %.3f %.3f %.3f", label, static_cast<double>(colour[0]), static_cast<double>(colour[1]),
                static_cast<double>(colour[2]));
}

} // namespace

// Allocated with nothrow new: if that fails logLines_ is null, CopyLog then copies nothing and the
// log shows no lines.
InspectorPanel::InspectorPanel() : logLines_(new (std::nothrow) LogRecord[ErrorLog::kRecentCapacity]) {}

InspectorPanel::Box InspectorPanel::CameraChoiceBox(int choice) const
{
    // Slots run from the free camera (choice -2, slot 0) and the scene's choice (-1, slot 1) to
    // camera index 15 (slot 17); any other choice gives an empty Box.
    const int slot = choice - kFreeCamera;
    if (slot < 0 || slot >= kMaxCameraBoxes + 2) return Box();
    return cameraBoxes_[slot];
}

void InspectorPanel::Draw(SceneManager& scene)
{
    const ImGuiIO& io = ImGui::GetIO();
    // ImGui's DeltaTime is in seconds, so 0.016 s goes in as 16 ms.
    frameTimes_.Push(io.DeltaTime * 1000.0f);
    BuildNodeRows(scene, &nodeRows_);
    BuildCameraRows(scene, &cameraRows_);
    CopyLog();
    // Boxes are cleared every frame, so a choice whose section is collapsed or not drawn reads as
    // empty until it is drawn again.
    for (Box& box : cameraBoxes_) box = Box();
    SteerWithMouse(scene);

    // First placed along the window's right edge, sized by the window, so
    // that the panel fits whatever the window's size; then where the author
    // puts it.
    const ImVec2 display = io.DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.66f, display.y * 0.02f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.33f, display.y * 0.90f), ImGuiCond_FirstUseEver);
    // Begin's result only says whether the contents are visible; End is called either way, as
    // ImGui requires.
    if (ImGui::Begin("Inspector")) {
        if (ImGui::CollapsingHeader("Cameras", ImGuiTreeNodeFlags_DefaultOpen)) DrawCameras(scene);
        if (ImGui::CollapsingHeader("Nodes", ImGuiTreeNodeFlags_DefaultOpen)) DrawNodeTree();
        if (ImGui::CollapsingHeader("Lights")) DrawLights(scene);
        if (ImGui::CollapsingHeader("Materials")) DrawMaterials(scene);
        if (ImGui::CollapsingHeader("Frame time", ImGuiTreeNodeFlags_DefaultOpen)) DrawFrameTimes(scene);
        if (ImGui::CollapsingHeader("Log", ImGuiTreeNodeFlags_DefaultOpen)) DrawLog();
    }
    ImGui::End();
}

void InspectorPanel::ChooseCamera(SceneManager& scene, int choice)
{
    if (choice == kFreeCamera) {
        // The free camera starts where the picture's camera is, so that the
        // author flies on from the view the production shows.
        Camera* spectator = scene.SpectatorCamera();
        const Camera* looking = scene.CurrentCamera();
        // Skipped when the spectator is itself the current camera, so it is never placed on
        // itself; with no current camera it keeps its last pose.
        if (spectator && looking && looking != spectator) PlaceSpectatorAt(*spectator, *looking);
        scene.SetCameraMode(0);
        return;
    }
    // With kDefaultCamera (-1) the scene makes its own choice; an index picks that camera of the
    // scene's first object.
    scene.SetCameraChoice(choice);
    scene.SetCameraMode(1);
}

void InspectorPanel::DrawCameras(SceneManager& scene)
{
    // The scene's camera is active when not free and no index is chosen, a row when its index is
    // the choice, the free camera whenever the mode is 0.
    const bool free = scene.CameraMode() == 0;
    const int chosen = scene.CameraChoice();
    auto choice = [&](int value, bool active, const char* label) {
        ImGui::PushID(value);
        // A click on the button already active is ignored, so picking the free camera again does
        // not snap it back onto the production's camera.
        if (ImGui::RadioButton(label, active) && !active) ChooseCamera(scene, value);
        const int slot = value - kFreeCamera;
        // Slot is value + 2, never below 0 since values start at -2; cameras from index 16 on get
        // no box, and only a visible button records its rectangle.
        if (slot < kMaxCameraBoxes + 2 && ImGui::IsItemVisible()) {
            const ImVec2 a = ImGui::GetItemRectMin();
            const ImVec2 b = ImGui::GetItemRectMax();
            cameraBoxes_[slot] = {a.x, a.y, b.x, b.y};
        }
        ImGui::PopID();
    };
    choice(kDefaultCamera, !free && chosen < 0, "Scene's camera");
    if (cameraRows_.empty()) ImGui::TextColored(kDimColour, "(the scene has no camera: the free camera looks)");
    for (const InspectorCameraRow& row : cameraRows_) {
        char label[Camera::kNameSize + 16];
        // snprintf cuts a label that would not fit rather than overrunning the buffer.
        snprintf(label, sizeof label, "%d: %s", row.index, row.name[0] ? row.name : "(unnamed)");
        choice(row.index, !free && chosen == row.index, label);
        ImGui::SameLine();
        // The camera the scene is looking through right now is marked "looks" in the warning
        // colour.
        ImGui::TextColored(row.looking ? kWarningColour : kDimColour, "%s at %.2f %.2f %.2f, fov %.1f",
                           row.looking ? "looks" : "", static_cast<double>(row.position[0]),
                           static_cast<double>(row.position[1]), static_cast<double>(row.position[2]),
                           static_cast<double>(row.fieldOfView));
    }
    choice(kFreeCamera, free, "Free camera");
    if (free) DrawFreeCamera(scene);
}

void InspectorPanel::DrawFreeCamera(SceneManager& scene)
{
    Camera* spectator = scene.SpectatorCamera();
    if (!spectator) return;
    float position[3];
    float angles[2];
    // angles[0] is the yaw and angles[1] the pitch, the order the DragFloat2 label shows.
    SpectatorPose(*spectator, position, &angles[0], &angles[1]);
    ImGui::Indent();
    // Drag speed follows the fly speed: at the default 2 units, 0.1 units per pixel dragged.
    bool changed = ImGui::DragFloat3("position", position, 0.05f * flySpeed_);
    // DragFloat2 is on the left of || so it is still drawn when the position has already changed.
    changed = ImGui::DragFloat2("yaw, pitch", angles, 0.5f) || changed;
    // The pose is written back only after an edit, so SetSpectatorPose, which clamps the pitch and
    // evaluates the camera, does not run every frame.
    if (changed) SetSpectatorPose(*spectator, position, angles[0], angles[1]);
    // Held within 0.01 .. 1000 while dragged; the step buttons and the wheel both move by this
    // many units.
    ImGui::DragFloat("speed", &flySpeed_, 0.05f, 0.01f, 1000.0f, "%.2f units");
    const float step = flySpeed_;
    // Buttons that fly a step, for a trackpad or a mouse without a wheel.
    if (ImGui::ArrowButton("##ahead", ImGuiDir_Up)) FlySpectator(*spectator, 0, 0, step, 0, 0);
    ImGui::SameLine();
    if (ImGui::ArrowButton("##back", ImGuiDir_Down)) FlySpectator(*spectator, 0, 0, -step, 0, 0);
    ImGui::SameLine();
    if (ImGui::ArrowButton("##left", ImGuiDir_Left)) FlySpectator(*spectator, 0, 0, 0, -step, 0);
    ImGui::SameLine();
    if (ImGui::ArrowButton("##right", ImGuiDir_Right)) FlySpectator(*spectator, 0, 0, 0, step, 0);
    ImGui::SameLine();
    if (ImGui::SmallButton("up")) FlySpectator(*spectator, 0, 0, 0, 0, step);
    ImGui::SameLine();
    if (ImGui::SmallButton("down")) FlySpectator(*spectator, 0, 0, 0, 0, -step);
    ImGui::TextColored(kDimColour, "right-drag over the picture turns, the wheel flies");
    ImGui::Unindent();
}

void InspectorPanel::SteerWithMouse(SceneManager& scene)
{
    const ImGuiIO& io = ImGui::GetIO();
    Camera* spectator = scene.SpectatorCamera();
    // Does nothing outside free mode, without a spectator, or while ImGui wants the mouse, so
    // drags and wheel turns over the panel never move the camera.
    if (scene.CameraMode() != 0 || !spectator || io.WantCaptureMouse) return;
    // Dragging right turns right, dragging down looks down; the motion
    // counts from the frame after the press, so that where the mouse came
    // from before it does not jerk the view.
    const bool dragging = io.MouseDown[1] && io.MouseDownDuration[1] > 0.0f;
    // At 0.25 degrees per pixel a 40 pixel drag to the right gives yaw -10, turning right since a
    // positive yaw turns left; 40 pixels down gives pitch +10, looking down.
    const float yaw = dragging ? -io.MouseDelta.x * kTurnPerPixel : 0.0f;
    const float pitch = dragging ? io.MouseDelta.y * kTurnPerPixel : 0.0f;
    // One wheel notch at the default speed flies 2 units ahead; a notch the other way gives -2.
    const float ahead = io.MouseWheel * flySpeed_;
    // FlySpectator, with its evaluation of the camera, is skipped on frames with no turn and no
    // move.
    if (yaw != 0.0f || pitch != 0.0f || ahead != 0.0f) FlySpectator(*spectator, yaw, pitch, ahead, 0, 0);
}

void InspectorPanel::DrawNodeTree()
{
    if (nodeRows_.empty()) {
        ImGui::TextColored(kDimColour, "(no objects in this scene)");
        return;
    }
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_Resizable;
    // When BeginTable returns false nothing is drawn and EndTable must not be called, so the
    // method returns at once.
    if (!ImGui::BeginTable("nodes", 3, flags)) return;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("world position", ImGuiTableColumnFlags_WidthFixed, ImGui::GetFontSize() * 10.0f);
    ImGui::TableSetupColumn("shown", ImGuiTableColumnFlags_WidthFixed, ImGui::GetFontSize() * 3.0f);
    ImGui::TableHeadersRow();
    // Rows come depth first: a row deeper than the open levels belongs to a
    // closed node and is skipped; leaving a subtree closes its levels.
    int open = 0;
    for (const InspectorNodeRow& row : nodeRows_) {
        // Node rows start at depth 1, one below their object's row. Example: an open object (open
        // 1), an open node at depth 1 (open 2), its leaf at depth 2 drawn, then the next depth-1
        // row first pops back to 1.
        while (open > row.depth) {
            ImGui::TreePop();
            --open;
        }
        if (row.depth > open) continue;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGuiTreeNodeFlags node = ImGuiTreeNodeFlags_SpanFullWidth;
        // Leaves push no tree level, so they are never counted in open nor popped; only an
        // expanded row with children adds a level.
        if (!row.hasChildren) node |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
        // Object rows (node below 0) start expanded, so each object's top nodes show at first.
        if (row.node < 0) node |= ImGuiTreeNodeFlags_DefaultOpen;
        const bool expanded = ImGui::TreeNodeEx(RowId(row), node, "%s", row.name[0] ? row.name : "(unnamed)");
        if (expanded && row.hasChildren) ++open;
        ImGui::TableNextColumn();
        // Object rows leave the position and shown cells empty.
        if (row.node >= 0) {
            ImGui::Text("%.2f %.2f %.2f", static_cast<double>(row.position[0]), static_cast<double>(row.position[1]),
                        static_cast<double>(row.position[2]));
            ImGui::TableNextColumn();
            // A visibility of 0 or below reads as hidden.
            if (row.visibility > 0.0f)
                ImGui::Text("%.2f", static_cast<double>(row.visibility));
            else
                ImGui::TextColored(kDimColour, "hidden");
        }
    }
    // Closes the levels still open after the last row, so every tree push is matched before
    // EndTable.
    while (open > 0) {
        ImGui::TreePop();
        --open;
    }
    ImGui::EndTable();
}

void InspectorPanel::DrawLights(const SceneManager& scene)
{
    int shown = 0;
    for (const InspectorNodeRow& row : nodeRows_) {
        // Only object rows are used, one per scene entry, so an object's lights are listed once
        // for each entry that holds it.
        if (row.node >= 0) continue;
        const Object* object = scene.GetObject(row.object);
        if (!object) continue;
        for (size_t i = 0; i < object->lights.size(); ++i) {
            const Light& light = *object->lights[i];
            // Entry 3, light 7 gives id 300007, keeping the lights of different entries apart in
            // ImGui's id stack.
            ImGui::PushID(static_cast<int>(row.entry * 100000 + static_cast<int>(i)));
            float position[3];
            // Put into the files' frame like the node positions, so the two can be compared
            // directly.
            FileFramePosition(light.worldPosition, position);
            ImGui::Text("%s (%s%s)", light.name[0] ? light.name : "(unnamed)", LightKindName(light.type),
                        light.isFlare ? ", flare" : "");
            ImGui::Indent();
            ImGui::Text("at %.2f %.2f %.2f, intensity %.3f", static_cast<double>(position[0]),
                        static_cast<double>(position[1]), static_cast<double>(position[2]),
                        static_cast<double>(light.intensity));
            // Ambient lights show their ambient colour, all other kinds their colour.
            ColourLine("colour", light.type == Light::kAmbient ? light.ambientColour : light.colour);
            if (light.type == Light::kSpot)
                ImGui::Text("cone %.1f, penumbra %.1f degrees", static_cast<double>(light.coneAngle),
                            static_cast<double>(light.coneFalloff));
            ImGui::Unindent();
            ImGui::PopID();
            ++shown;
        }
    }
    if (shown == 0) ImGui::TextColored(kDimColour, "(no lights in this scene)");
}

void InspectorPanel::DrawMaterials(const SceneManager& scene)
{
    int shown = 0;
    for (const InspectorNodeRow& row : nodeRows_) {
        if (row.node >= 0) continue;
        const Object* object = scene.GetObject(row.object);
        // Objects without materials get no tree node at all.
        if (!object || object->materials.empty()) continue;
        ImGui::PushID(row.entry);
        if (ImGui::TreeNode("object", "%s (%d)", object->name, static_cast<int>(object->materials.size()))) {
            for (size_t i = 0; i < object->materials.size(); ++i) {
                const Material& material = *object->materials[i];
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::TreeNode("material", "%s", material.name[0] ? material.name : "(unnamed)")) {
                    ColourLine("ambient", material.ambient);
                    ColourLine("colour", material.colour);
                    ColourLine("specular", material.specular);
                    ImGui::Text("shininess %.2f, diffuse %.3f", static_cast<double>(material.cosinePower),
                                static_cast<double>(material.diffuse));
                    ImGui::Text("transparency %.3f", static_cast<double>(material.transparency));
                    for (int slot = 0; slot < 4; ++slot) {
                        const int t = material.textures[slot];
                        // A slot holds an index into the object's texture table; an index outside
                        // it, such as a negative one, leaves that slot unlisted.
                        if (t < 0 || t >= static_cast<int>(object->textures.size())) continue;
                        const TextureRecord& texture = *object->textures[static_cast<size_t>(t)];
                        // Slots are numbered from 1 here; a texture record with no names reads as
                        // made by the object.
                        ImGui::Text("texture %d: %s", slot + 1,
                                    texture.nameCount > 0 ? texture.names[0] : "(made by the object)");
                    }
                    ImGui::TreePop();
                }
                ImGui::PopID();
                ++shown;
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    // The hint also shows when there are objects but none of them has a material.
    if (nodeRows_.empty() || shown == 0) ImGui::TextColored(kDimColour, "(materials of the scene's objects)");
}

void InspectorPanel::DrawFrameTimes(const SceneManager& scene)
{
    char overlay[64];
    snprintf(overlay, sizeof overlay, "%.2f ms (mean %.2f, most %.2f)", static_cast<double>(frameTimes_.Newest()),
             static_cast<double>(frameTimes_.Average()), static_cast<double>(frameTimes_.Max()));
    // With a worst kept frame of 50 ms the top is 50; with one of 20 ms it stays at about 33.3.
    const float top = frameTimes_.Max() > kGraphFloor ? frameTimes_.Max() : kGraphFloor;
    const float scale = ImGui::GetFontSize() / 13.0f;
    // The offset is 0 because FrameTimeAt already counts from the oldest time, so no ring position
    // is passed.
    ImGui::PlotLines("##frames", FrameTimeAt, &frameTimes_, frameTimes_.Count(), 0, overlay, 0.0f, top,
                     ImVec2(ImGui::GetContentRegionAvail().x, kGraphHeight * scale));
    ImGui::Text("demo step: %.2f ms", static_cast<double>(scene.FrameStep()));
    // The statistics overlay's counters, each saying what it counts.
    char line[96];
    // Rows start at 1, so the statistics overlay's row 0 is left out here.
    for (int row = 1; row < SceneManager::kOverlayLines; ++row) {
        SceneManager::OverlayLine(scene.Stats(), 0.0f, row, line, sizeof line);
        ImGui::TextUnformatted(line);
    }
}

void InspectorPanel::CopyLog()
{
    if (!gErrorLog || !logLines_) return;
    const uint64_t total = gErrorLog->RecentTotal();
    // Copies only when the log's running total has moved, or while nothing has been copied yet;
    // CopyRecent also rewrites logTotal_.
    if (total == logTotal_ && logCount_ > 0) return;
    logCount_ = gErrorLog->CopyRecent(logLines_.get(), ErrorLog::kRecentCapacity, &logTotal_);
}

void InspectorPanel::DrawLog()
{
    // Example: a log total of 250 with 200 lines kept shows 50 older dropped.
    const uint64_t dropped = logTotal_ - static_cast<uint64_t>(logCount_);
    ImGui::Text("%d warnings and errors shown, %llu older dropped", logCount_,
                static_cast<unsigned long long>(dropped));
    // The log takes the rest of the panel, and at least a few lines.
    const float least = kLogHeight * ImGui::GetFontSize() / 13.0f;
    const float rest = ImGui::GetContentRegionAvail().y;
    // At a font size of 13 the child is at least 160 pixels tall, or the rest of the window when
    // that is taller.
    if (!ImGui::BeginChild("log", ImVec2(0.0f, rest > least ? rest : least), true,
                           ImGuiWindowFlags_HorizontalScrollbar)) {
        // EndChild has to follow BeginChild even when BeginChild returns false.
        ImGui::EndChild();
        return;
    }
    for (int i = 0; i < logCount_; ++i) {
        const LogRecord& record = logLines_[static_cast<size_t>(i)];
        // Errors show red, every other level in the warning colour.
        const ImVec4& colour = record.level == LogLevel::Error ? kErrorColour : kWarningColour;
        // A line number of 0 or below is left out; a record with no file shows only its text.
        if (record.file[0] && record.line > 0)
            ImGui::TextColored(colour, "%s:%d: %s", record.file, static_cast<int>(record.line), record.text);
        else if (record.file[0])
            ImGui::TextColored(colour, "%s: %s", record.file, record.text);
        else
            ImGui::TextColored(colour, "%s", record.text);
    }
    // Newest last: while the view is at the end, new lines scroll into it;
    // once the author scrolls up, it stays where they put it.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

} // namespace varneth
