/*
 * Draws the sync-track editor window each frame and applies every edit straight to the scene
 * manager's tracks. Draw clears the kept control rectangles and key positions, then runs the
 * parameter list, the curve and the key controls in that order. FrameView sets the view (t0_, t1_,
 * v0_, v1_), and X and Y use it both to pick keys under the mouse and to draw them. key_ is the
 * selected key's index and is reassigned from each MoveKey call. Keep records each widget's
 * rectangle right after it is drawn, so ControlRect answers with last frame's places.
 */
#include "studio/track_panel.h"

#include "scene/scene_manager.h"
#include "scene/sync_tracks.h"
#include "scene/track_targets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varneth {

namespace {

constexpr ImU32 kBackground = IM_COL32(24, 24, 30, 255);
constexpr ImU32 kGrid = IM_COL32(60, 60, 72, 255);
constexpr ImU32 kCurve = IM_COL32(120, 200, 255, 255);
constexpr ImU32 kKey = IM_COL32(240, 240, 240, 255);
constexpr ImU32 kSelected = IM_COL32(255, 190, 60, 255);
constexpr ImU32 kNow = IM_COL32(255, 80, 80, 255);
constexpr int kCurveSamples = 256;

// The order must match Interpolation's values, since DrawKeyControls casts the index i to
// Interpolation.
const char* const kInterpolationLabels[kInterpolationCount] = {"step", "linear", "smooth", "ramp"};

// Whole milliseconds: the times an author types, and what the file keeps.
float OnMilliseconds(double seconds)
{
    // Rounds to three decimals: 1.23456 s becomes 1234.56, rounds to 1235 and comes back as 1.235.
    return static_cast<float>(std::round(seconds * 1000.0) / 1000.0);
}

} // namespace

// Reads ImGui's last item, so it must be called right after the widget it names.
void TrackPanel::Keep(Control control)
{
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    rects_[static_cast<int>(control)] = {a.x, a.y, b.x, b.y};
}

void TrackPanel::SelectTarget(const char* name)
{
    // A null name becomes the empty target, meaning none is chosen. A different target drops the
    // selected key and any drag, because key indices belong to the old track.
    const std::string chosen = name ? name : "";
    if (chosen != target_) {
        key_ = -1;
        dragging_ = false;
    }
    target_ = chosen;
}

bool TrackPanel::KeyPosition(int key, float* x, float* y) const
{
    // keyX_ and keyY_ are filled only by DrawCurve, so they are empty when no curve was drawn this
    // frame.
    if (key < 0 || key >= static_cast<int>(keyX_.size())) return false;
    if (x) *x = keyX_[static_cast<size_t>(key)];
    if (y) *y = keyY_[static_cast<size_t>(key)];
    return true;
}

float TrackPanel::X(double seconds) const
{
    // A view with no width maps every time to the curve's left edge.
    const double f = t1_ > t0_ ? (seconds - t0_) / (t1_ - t0_) : 0.0;
    return curve_.x0 + static_cast<float>(f) * (curve_.x1 - curve_.x0);
}

float TrackPanel::Y(float value) const
{
    // A flat value range puts every value at mid height. The result is flipped because screen y
    // grows downward, so v0_ lands on y1, the bottom.
    const float f = v1_ > v0_ ? (value - v0_) / (v1_ - v0_) : 0.5f;
    return curve_.y1 - f * (curve_.y1 - curve_.y0);
}

void TrackPanel::Draw(SceneManager& scene)
{
    // The parameter box is kept across the reset because it is not re-recorded while its list is
    // open.
    const Rect parameter = ControlRect(Control::Parameter);
    for (Rect& r : rects_) r = {};
    rects_[static_cast<int>(Control::Parameter)] = parameter;
    keyX_.clear();
    keyY_.clear();
    // Placed and sized by the display the first time; the author moves it after.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.44f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.48f, display.y * 0.54f), ImGuiCond_FirstUseEver);
    // Begin returns false when the window is collapsed, and End is still required.
    if (!ImGui::Begin("Sync tracks")) {
        ImGui::End();
        return;
    }
    SyncTracks& tracks = scene.Tracks();
    DrawParameterList(scene);
    // DemoTime is in milliseconds; the tracks work in seconds.
    const double now = scene.DemoTime() * 0.001;

    ImGui::BeginDisabled(target_.empty());
    if (ImGui::Button("Insert key")) {
        // The value the parameter shows now, at the demo time of now.
        const float value = TrackTargets::CurrentValue(scene, target_.c_str());
        const int t = tracks.AddTrack(target_.c_str());
        // If AddTrack gives a negative index, no key is inserted and the selection stays as it
        // was.
        const int at = t >= 0 ? tracks.InsertKey(t, {OnMilliseconds(now), value, Interpolation::Linear}) : -1;
        if (at >= 0) {
            key_ = at;
            unsaved_ = true;
        }
    }
    Keep(Control::InsertKey);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Text("at %.3f s", now);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
    // At 0 the view frames all keys instead of a window around now.
    ImGui::SliderFloat("view", &span_, 0.0f, 30.0f, span_ > 0.0f ? "%.1f s" : "all keys");

    const int track = tracks.Find(target_.c_str());
    if (track >= 0) {
        DrawCurve(scene, track);
        DrawKeyControls(scene, track);
    } else {
        // With no track for the target there is nothing to select.
        key_ = -1;
        ImGui::TextDisabled("%s", target_.empty() ? "Pick a parameter." : "No track yet: insert a key to start one.");
    }

    ImGui::Separator();
    if (ImGui::Button("Save")) {
        if (tracks.Save(fileName_.c_str())) {
            unsaved_ = false;
            status_ = "saved " + fileName_;
        } else {
            status_ = "could not save " + fileName_ + " (see the log)";
        }
    }
    Keep(Control::Save);
    ImGui::SameLine();
    // Pending edits outrank the last save's message.
    ImGui::TextUnformatted(unsaved_ ? "unsaved changes" : status_.c_str());
    ImGui::End();
}

void TrackPanel::DrawParameterList(SceneManager& scene)
{
    names_ = TrackTargets::Names(scene.Content());
    const SyncTracks& tracks = scene.Tracks();
    // Tracks on targets this production lacks are still there to delete.
    for (int i = 0; i < tracks.TrackCount(); ++i) {
        // Only names absent from the targets are added, so no parameter appears twice.
        if (std::find(names_.begin(), names_.end(), tracks.Track(i).name) == names_.end())
            names_.push_back(tracks.Track(i).name);
    }
    // An open list is a window of its own: the list's box keeps last frame's place.
    const bool open = ImGui::BeginCombo("parameter", target_.empty() ? "(none)" : target_.c_str());
    if (!open) Keep(Control::Parameter);
    if (open) {
        for (const std::string& name : names_) {
            // A parameter with a track shows its key count.
            const int t = tracks.Find(name.c_str());
            // Room for the name plus the key-count suffix; snprintf truncates anything longer.
            char label[SyncTracks::kNameSize + 32];
            if (t >= 0)
                snprintf(label, sizeof label, "%s  (%d)", name.c_str(), static_cast<int>(tracks.Track(t).keys.size()));
            else
                snprintf(label, sizeof label, "%s", name.c_str());
            if (ImGui::Selectable(label, name == target_)) SelectTarget(name.c_str());
        }
        ImGui::EndCombo();
    }
}

void TrackPanel::FrameView(const SceneManager& scene, int track)
{
    const std::vector<TrackKey>& keys = scene.Tracks().Track(track).keys;
    const double now = scene.DemoTime() * 0.001;
    // Span 8 at now 10 s shows 6 to 14 s.
    if (span_ > 0.0f) {
        t0_ = now - span_ * 0.5;
        t1_ = now + span_ * 0.5;
    } else {
        t0_ = now;
        t1_ = now;
        for (const TrackKey& k : keys) {
            t0_ = std::min(t0_, static_cast<double>(k.seconds));
            t1_ = std::max(t1_, static_cast<double>(k.seconds));
        }
        // The range covers the keys and now, widened by 5% or at least 0.5 s each side. Keys at 2
        // and 12 s give 2 to 12, shown as 1.5 to 12.5.
        const double margin = std::max((t1_ - t0_) * 0.05, 0.5);
        t0_ -= margin;
        t1_ += margin;
    }
    // With no keys, the range is 0 widened by the minimum margin, so -0.5 to 0.5.
    float lo = keys.empty() ? 0.0f : keys.front().value;
    float hi = lo;
    for (const TrackKey& k : keys) {
        lo = std::min(lo, k.value);
        hi = std::max(hi, k.value);
    }
    const float margin = std::max((hi - lo) * 0.15f, 0.5f);
    v0_ = lo - margin;
    v1_ = hi + margin;
}

void TrackPanel::DrawCurve(SceneManager& scene, int track)
{
    SyncTracks& tracks = scene.Tracks();
    // The view stays put while a key is dragged, so that the key follows the mouse.
    if (!dragging_) FrameView(scene, track);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 64.0f);
    // A fraction of the display's height, but at least 48 pixels.
    const float height = std::max(ImGui::GetIO().DisplaySize.y * kCurveHeight, 48.0f);
    ImGui::InvisibleButton("curve", ImVec2(width, height));
    Keep(Control::Curve);
    curve_ = {origin.x, origin.y, origin.x + width, origin.y + height};

    const std::vector<TrackKey>& keys = tracks.Track(track).keys;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (ImGui::IsItemActivated()) {
        // The nearest key within reach of the press is picked and dragged.
        int nearest = -1;
        // Distances are compared squared. With <=, a later key at an equal distance wins.
        float best = kPickRadius * kPickRadius;
        for (size_t i = 0; i < keys.size(); ++i) {
            const float dx = X(keys[i].seconds) - mouse.x, dy = Y(keys[i].value) - mouse.y;
            if (dx * dx + dy * dy <= best) {
                best = dx * dx + dy * dy;
                nearest = static_cast<int>(i);
            }
        }
        key_ = nearest;
        dragging_ = nearest >= 0;
        if (dragging_) {
            pressX_ = mouse.x;
            pressY_ = mouse.y;
            pressed_ = keys[static_cast<size_t>(nearest)];
        }
    }
    if (dragging_ && ImGui::IsItemActive() && key_ >= 0 && key_ < static_cast<int>(keys.size())) {
        // The key moves by as much as the mouse has since the press: a
        // click without a move leaves it exactly where it was.
        const float dx = std::clamp(mouse.x, curve_.x0, curve_.x1) - pressX_;
        const float dy = std::clamp(mouse.y, curve_.y0, curve_.y1) - pressY_;
        // With no horizontal move the original time is kept exactly, not re-rounded.
        const float seconds =
            dx == 0.0f ? pressed_.seconds
                       : OnMilliseconds(pressed_.seconds + dx * (t1_ - t0_) / (curve_.x1 - curve_.x0));
        // Subtracted because moving the mouse up (negative dy) raises the value.
        const float value = pressed_.value - dy * (v1_ - v0_) / (curve_.y1 - curve_.y0);
        const TrackKey& k = keys[static_cast<size_t>(key_)];
        // Skipping unchanged positions keeps a still click from marking the tracks unsaved.
        if (k.seconds != seconds || k.value != value) {
            key_ = tracks.MoveKey(track, key_, seconds, value);
            unsaved_ = true;
        }
    }
    // Releasing the mouse anywhere ends the drag, so the next frame reframes the view.
    if (!ImGui::IsItemActive()) dragging_ = false;

    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(curve_.x0, curve_.y0), ImVec2(curve_.x1, curve_.y1), kBackground);
    // Whole seconds across, zero along.
    for (double s = std::ceil(t0_); s <= t1_ && t1_ - t0_ < 200.0; s += 1.0)
        draw->AddLine(ImVec2(X(s), curve_.y0), ImVec2(X(s), curve_.y1), kGrid);
    if (v0_ < 0.0f && v1_ > 0.0f) draw->AddLine(ImVec2(curve_.x0, Y(0.0f)), ImVec2(curve_.x1, Y(0.0f)), kGrid);
    ImVec2 points[kCurveSamples];
    for (int i = 0; i < kCurveSamples; ++i) {
        // Samples span the view evenly: 256 points over 6 to 14 s fall about 0.031 s apart.
        const double s = t0_ + (t1_ - t0_) * i / (kCurveSamples - 1);
        points[i] = ImVec2(X(s), Y(tracks.Value(track, s)));
    }
    draw->PushClipRect(ImVec2(curve_.x0, curve_.y0), ImVec2(curve_.x1, curve_.y1), true);
    draw->AddPolyline(points, kCurveSamples, kCurve, 0, 1.5f);
    // Keys are read again because MoveKey may have changed the table. keyX_ and keyY_ then follow
    // its index order.
    const std::vector<TrackKey>& after = tracks.Track(track).keys;
    for (size_t i = 0; i < after.size(); ++i) {
        const float x = X(after[i].seconds), y = Y(after[i].value);
        keyX_.push_back(x);
        keyY_.push_back(y);
        draw->AddCircleFilled(ImVec2(x, y), 4.0f, static_cast<int>(i) == key_ ? kSelected : kKey);
    }
    const float nowX = X(scene.DemoTime() * 0.001);
    draw->AddLine(ImVec2(nowX, curve_.y0), ImVec2(nowX, curve_.y1), kNow);
    draw->PopClipRect();
    char range[64];
    snprintf(range, sizeof range, "%.2f .. %.2f s", t0_, t1_);
    draw->AddText(ImVec2(curve_.x0 + 4.0f, curve_.y0 + 2.0f), kGrid, range);
}

void TrackPanel::DrawKeyControls(SceneManager& scene, int track)
{
    SyncTracks& tracks = scene.Tracks();
    const int count = static_cast<int>(tracks.Track(track).keys.size());
    // A key_ past the end, left over from an edit or a track change, is dropped.
    if (key_ >= count) key_ = -1;
    if (key_ < 0) {
        ImGui::TextDisabled("%d keys: click one in the curve to edit it.", count);
    } else {
        TrackKey k = tracks.Track(track).keys[static_cast<size_t>(key_)];
        ImGui::Text("key %d of %d", key_ + 1, count);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
        float seconds = k.seconds;
        // A min and max of 0 leave the drag unbounded in ImGui. The result is rounded to whole
        // milliseconds.
        if (ImGui::DragFloat("time", &seconds, 0.01f, 0.0f, 0.0f, "%.3f s")) {
            key_ = tracks.MoveKey(track, key_, OnMilliseconds(seconds), k.value);
            unsaved_ = true;
        }
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
        float value = k.value;
        // key_ is tested again because the time edit above may have reassigned it.
        if (key_ >= 0 && ImGui::DragFloat("value", &value, 0.01f)) {
            // The key's current time is re-read, so an edit of both fields in one frame keeps the
            // new time.
            key_ = tracks.MoveKey(track, key_, tracks.Track(track).keys[static_cast<size_t>(key_)].seconds, value);
            unsaved_ = true;
        }
        // The way from this key to the next.
        const Control buttons[kInterpolationCount] = {Control::Step, Control::Linear, Control::Smooth, Control::Ramp};
        for (int i = 0; i < kInterpolationCount && key_ >= 0; ++i) {
            if (i > 0) ImGui::SameLine();
            const Interpolation how = static_cast<Interpolation>(i);
            // The button shows as set when the key's stored interpolation equals this one.
            if (ImGui::RadioButton(kInterpolationLabels[i], tracks.Track(track).keys[static_cast<size_t>(key_)].interpolation == how)) {
                tracks.SetInterpolation(track, key_, how);
                unsaved_ = true;
            }
            Keep(buttons[i]);
        }
        ImGui::SameLine();
        // The click is honoured only while a key is still selected after the edits above.
        if (ImGui::Button("Delete key") && key_ >= 0) {
            tracks.DeleteKey(track, key_);
            key_ = -1;
            unsaved_ = true;
        }
        Keep(Control::DeleteKey);
    }
    if (ImGui::Button("Delete track")) {
        // The whole track goes, its keys with it, and any selection is cleared.
        tracks.DeleteTrack(track);
        key_ = -1;
        unsaved_ = true;
    }
    Keep(Control::DeleteTrack);
}

} // namespace varneth
