/*
 * Draws the studio's timeline window: a transport bar, then one strip with the scenes between
 * switches, the fades around them, the music's waveform, the end, the loop and the play head. Each
 * Draw first follows the scene's music request, reopening the waveform when the file or offset
 * changes and decoding one more slice. Dragging a switch handle rebuilds the scene manager's
 * switch table on every snapped step. Only on release is the new time written into the scene
 * script through SceneScriptEdit. A press anywhere else on the strip moves the play head through
 * the transport.
 */
#include "studio/timeline_panel.h"

#include "scene/scene_manager.h"
#include "studio/scene_script_edit.h"
#include "studio/transport.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varneth {

namespace {

// Beyond the last switch and the music, when the production has no end.
constexpr double kTailMs = 10000.0;
constexpr float kSpanBand = 0.45f;  // of the timeline's height: the scenes' band, the rest the waveform

ImU32 SceneColour(int scene, float alpha)
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    // Neighbouring scenes a good way apart on the colour wheel.
    ImGui::ColorConvertHSVtoRGB(std::fmod(0.08f + 0.37f * static_cast<float>(scene), 1.0f), 0.55f, 0.75f, r, g, b);
    return ImGui::GetColorU32(ImVec4(r, g, b, alpha));
}

} // namespace

TimelinePanel::TimelinePanel(SceneManager* scene, Transport* transport, const char* scriptPath)
    : scene_(scene), transport_(transport), scriptPath_(scriptPath ? scriptPath : "")
{
}

// The strip's length in ms. It is the production's end when it has one. Otherwise it is the later
// of the latest switch and the fully decoded music, plus kTailMs: a last switch at 60000 ms with
// 9000 buckets decoded gives 180000 + 10000 = 190000. The music counts only once complete, so the
// scale does not creep while decoding.
double TimelinePanel::SpanMs() const
{
    const Timeline& timeline = scene_->GetTimeline();
    if (timeline.HasEnd() && timeline.EndTime() > 0.0) return timeline.EndTime();
    double last = 0.0;
    for (int i = 0; i < timeline.SwitchCount(); ++i) last = std::max(last, static_cast<double>(timeline.Switch(i).time));
    if (waveform_.BucketCount() > 0 && waveform_.Complete())
        last = std::max(last, static_cast<double>(waveform_.BucketCount()) * MusicWaveform::kBucketMs);
    return last + kTailMs;
}

bool TimelinePanel::MoveSwitch(int index, float seconds)
{
    Timeline& timeline = scene_->GetTimeline();
    const int count = timeline.SwitchCount();
    if (index < 0 || index >= count) return false;
    // The table is copied first because ClearSwitches empties the one being read. Its times are
    // milliseconds, while AddSwitch takes seconds.
    SceneSwitch table[Timeline::kMaxSwitches];
    for (int i = 0; i < count; ++i) table[i] = timeline.Switch(i);
    const int highest = timeline.HighestScene();
    // The table again in its order, the one switch at its new time; the
    // scene at the clock is then the one the new table gives.
    timeline.ClearSwitches();
    // The table order is kept, so the index a drag holds still names the same switch on its next
    // step. Re-adding stops at the first switch AddSwitch refuses.
    for (int i = 0; i < count; ++i) {
        const float at = i == index ? std::max(0.0f, seconds) : table[i].time / 1000.0f;
        if (!timeline.AddSwitch(table[i].scene, at, table[i].fadeOut, table[i].fadeIn)) break;
    }
    timeline.SetHighestScene(highest);
    timeline.Seek(timeline.DemoTime());
    return true;
}

bool TimelinePanel::SaveSwitch(int index, float fromSeconds)
{
    const Timeline& timeline = scene_->GetTimeline();
    if (index < 0 || index >= timeline.SwitchCount()) return false;
    // The new time is the one already in the table, set by MoveSwitch while dragging. fromSeconds
    // is where the drag began, and the file must still hold it for the edit to be accepted.
    const float to = timeline.Switch(index).time / 1000.0f;
    const bool saved = SceneScriptEdit::SetSwitchTimeInFile(scriptPath_.c_str(), index, fromSeconds, to);
    // The switch number is shown 1-based, and status_ stays on the bar until the next save.
    if (saved) snprintf(status_, sizeof status_, "switch %d moved to %.3f s in %s", index + 1, to, scriptPath_.c_str());
    else snprintf(status_, sizeof status_, "switch %d NOT saved to %s (see the log)", index + 1, scriptPath_.c_str());
    return saved;
}

void TimelinePanel::FollowMusicFile()
{
    // The waveform of the music the scene plays now (a reload may change it).
    const MusicRequest& music = scene_->Content().musicRequest;
    // The file and the offset are joined into one key, so a change to either reopens the waveform.
    const std::string source = music.file + "@" + std::to_string(music.offset);
    if (source != waveformSource_) {
        waveformSource_ = source;
        if (!music.file.empty()) waveform_.Open(music.file.c_str(), music.offset);
    }
    waveform_.DecodeSome();
}

void TimelinePanel::Draw()
{
    FollowMusicFile();
    DrawBar();
    DrawTimeline();
}

void TimelinePanel::DrawBar()
{
    if (ImGui::Button("|<")) transport_->JumpToSwitch(-1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("previous switch (Page Up)");
    ImGui::SameLine();
    if (ImGui::Button("<")) transport_->Step(-1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("one frame back ([)");
    ImGui::SameLine();
    if (ImGui::Button(transport_->Paused() ? " Play  " : " Pause ")) transport_->TogglePause();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("play or pause (space)");
    ImGui::SameLine();
    if (ImGui::Button(">")) transport_->Step(1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("one frame on (])");
    ImGui::SameLine();
    if (ImGui::Button(">|")) transport_->JumpToSwitch(1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("next switch (Page Down)");
    ImGui::SameLine();

    const double now = transport_->Time();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
    // The field shows the clock, except while a time is being typed into it.
    if (!typing_) typedSeconds_ = static_cast<float>(now / 1000.0);
    if (ImGui::InputFloat("s##time", &typedSeconds_, 0.0f, 0.0f, "%.3f", ImGuiInputTextFlags_EnterReturnsTrue))
        transport_->Seek(std::max(0.0f, typedSeconds_) * 1000.0);
    typing_ = ImGui::IsItemActive();
    ImGui::SameLine();
    ImGui::Text("scene %d", scene_->CurrentScene());
    ImGui::SameLine();
    float speed = transport_->Speed();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 7.0f);
    if (ImGui::SliderFloat("speed", &speed, Transport::kMinSpeed, Transport::kMaxSpeed, "%.2fx"))
        transport_->SetSpeed(speed);
    ImGui::SameLine();
    if (ImGui::Button("1x")) transport_->SetSpeed(1.0f);
    ImGui::SameLine();
    // Starts a loop here that is at least a second long: at 5000 ms with the loop ending at 3000,
    // the end becomes 6000.
    if (ImGui::Button("A")) transport_->SetLoop(now, std::max(transport_->LoopEnd(), now + 1000.0));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("loop from here");
    ImGui::SameLine();
    // Ends the loop here and starts it at least a second earlier: at 5000 ms with the start at
    // 8000, the start becomes 4000.
    if (ImGui::Button("B")) transport_->SetLoop(std::min(transport_->LoopStart(), std::max(0.0, now - 1000.0)), now);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("loop up to here");
    ImGui::SameLine();
    bool looping = transport_->Looping();
    if (ImGui::Checkbox("loop", &looping)) {
        if (looping) transport_->SetLoop(transport_->LoopStart(), transport_->LoopEnd());
        else transport_->ClearLoop();
    }
    if (status_[0]) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", status_);
    }
}

void TimelinePanel::DrawTimeline()
{
    const Timeline& timeline = scene_->GetTimeline();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 size = ImGui::GetContentRegionAvail();
    size.x = std::max(size.x, 50.0f);
    size.y = std::max(size.y, 30.0f);
    // One invisible button over the whole strip takes the clicks and drags. Its hovered and active
    // state drives the handles and scrubbing below.
    ImGui::InvisibleButton("timeline", size);
    area_ = {origin.x, origin.y, size.x, size.y};
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    ImDrawList* draw = ImGui::GetWindowDrawList();

    const double span = SpanMs();
    // A 200 px strip gets a 90 px scene band, and the remaining 110 px hold the waveform.
    const float band = std::floor(size.y * kSpanBand);
    auto xOf = [&](double ms) { return origin.x + static_cast<float>(ms / span) * size.x; };
    // msOf clamps to [0, span], so dragging past either end pins the time to that end.
    auto msOf = [&](float x) { return std::clamp(static_cast<double>((x - origin.x) / size.x) * span, 0.0, span); };

    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), IM_COL32(20, 22, 28, 255));
    // The scenes: scene 0 before the first switch, then each switch's scene
    // up to the next switch in time.
    const int count = timeline.SwitchCount();
    int order[Timeline::kMaxSwitches];
    for (int i = 0; i < count; ++i) order[i] = i;
    // The stable sort keeps switches that share a time in table order, and the later one gives the
    // scene that follows. Switches listed as scene 2 at 10000 ms, then scene 1 at 4000 ms, give 0
    // to 4000 for scene 0, 4000 to 10000 for scene 1 and 10000 to the end for scene 2.
    std::stable_sort(order, order + count,
                     [&](int a, int b) { return timeline.Switch(a).time < timeline.Switch(b).time; });
    double from = 0.0;
    int scene = 0;
    for (int k = 0; k <= count; ++k) {
        const double to = k < count ? static_cast<double>(timeline.Switch(order[k]).time) : span;
        if (to > from) {
            draw->AddRectFilled(ImVec2(xOf(from), origin.y), ImVec2(xOf(to), origin.y + band), SceneColour(scene, 1.0f));
            char label[16];
            snprintf(label, sizeof label, "%d", scene);
            if (xOf(to) - xOf(from) > ImGui::GetFontSize())
                draw->AddText(ImVec2(xOf(from) + 3.0f, origin.y + 2.0f), IM_COL32(0, 0, 0, 255), label);
        }
        if (k < count) {
            from = std::max(from, to);
            scene = timeline.Switch(order[k]).scene;
        }
    }
    // Fades around each switch, then the switch itself with its handle.
    int near = -1;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (int i = 0; i < count; ++i) {
        const SceneSwitch& sw = timeline.Switch(i);
        const float x = xOf(sw.time);
        // Fade lengths are seconds and switch times are milliseconds: a 0.5 s fade-out before a
        // switch at 10000 ms shades from 9500 to 10000.
        const float out = xOf(sw.time - sw.fadeOut * 1000.0f);
        const float in = xOf(sw.time + sw.fadeIn * 1000.0f);
        draw->AddRectFilledMultiColor(ImVec2(out, origin.y), ImVec2(x, origin.y + band), IM_COL32(0, 0, 0, 0),
                                      IM_COL32(0, 0, 0, 160), IM_COL32(0, 0, 0, 160), IM_COL32(0, 0, 0, 0));
        draw->AddRectFilledMultiColor(ImVec2(x, origin.y), ImVec2(in, origin.y + band), IM_COL32(0, 0, 0, 160),
                                      IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 160));
        const bool grabbed = i == dragSwitch_;
        draw->AddLine(ImVec2(x, origin.y), ImVec2(x, origin.y + size.y),
                      grabbed ? IM_COL32(255, 230, 80, 255) : IM_COL32(240, 240, 240, 200), grabbed ? 3.0f : 1.0f);
        draw->AddTriangleFilled(ImVec2(x - 5.0f, origin.y), ImVec2(x + 5.0f, origin.y), ImVec2(x, origin.y + 8.0f),
                                IM_COL32(240, 240, 240, 255));
        // A hover within kHandlePixels of a switch in the upper band marks that switch. Where
        // handles overlap, the later index wins.
        if (hovered && mouse.y < origin.y + band && std::fabs(mouse.x - x) <= kHandlePixels) near = i;
    }
    // The music, centred in the lower band, one line per pixel column.
    const float waveTop = origin.y + band;
    const float mid = waveTop + (size.y - band) * 0.5f;
    const float half = (size.y - band) * 0.45f;
    for (float x = 0.0f; x < size.x; x += 1.0f) {
        float low = 0.0f;
        float high = 0.0f;
        // Each pixel column covers its share of the span: 190000 ms over 950 px gives column 10
        // the range 2000 to 2200 ms. Columns with nothing decoded are skipped.
        if (!waveform_.Range(static_cast<double>(x / size.x) * span, static_cast<double>((x + 1.0f) / size.x) * span,
                             &low, &high))
            continue;
        // Values from -1 to 1 reach 45% of the lower band's height each way from its middle. The
        // +1 keeps a silent column one pixel tall.
        draw->AddLine(ImVec2(origin.x + x + 0.5f, mid - high * half), ImVec2(origin.x + x + 0.5f, mid - low * half + 1.0f),
                      IM_COL32(90, 170, 230, 255));
    }
    // The end, the loop and the play head.
    if (timeline.HasEnd()) {
        const float x = xOf(timeline.EndTime()) - 1.0f;
        draw->AddLine(ImVec2(x, origin.y), ImVec2(x, origin.y + size.y), IM_COL32(230, 60, 60, 255), 3.0f);
    }
    if (transport_->Looping()) {
        draw->AddRectFilled(ImVec2(xOf(transport_->LoopStart()), origin.y + size.y - 5.0f),
                            ImVec2(xOf(transport_->LoopEnd()), origin.y + size.y), IM_COL32(250, 200, 60, 255));
    }
    const float head = xOf(transport_->Time());
    draw->AddLine(ImVec2(head, origin.y), ImVec2(head, origin.y + size.y), IM_COL32(255, 255, 255, 255), 2.0f);

    // A press near a handle takes that switch; anywhere else the play head.
    if (ImGui::IsItemActivated()) {
        if (near >= 0) {
            dragSwitch_ = near;
            // The grabbed switch's time, in seconds, is kept for the file edit made on release.
            dragFrom_ = timeline.Switch(near).time / 1000.0f;
        } else {
            seeking_ = true;
        }
    }
    if (active && dragSwitch_ >= 0) {
        // The time snaps to multiples of kSnapSeconds. The table is rebuilt only when the snapped
        // time differs from the current one by more than half a millisecond.
        const float seconds = std::round(static_cast<float>(msOf(mouse.x) / 1000.0) / kSnapSeconds) * kSnapSeconds;
        if (std::fabs(seconds * 1000.0f - timeline.Switch(dragSwitch_).time) > 0.5f) MoveSwitch(dragSwitch_, seconds);
        ImGui::SetTooltip("switch %d at %.2f s", dragSwitch_ + 1, static_cast<double>(seconds));
    } else if (active && seeking_) {
        transport_->Seek(msOf(mouse.x), true);
    }
    if (ImGui::IsItemDeactivated()) {
        // Where the play head is let go, the picture a capture shows there.
        if (seeking_) transport_->Seek(msOf(mouse.x));
        // Only a switch that actually moved is saved, so a click on a handle leaves the file
        // untouched.
        if (dragSwitch_ >= 0 && std::fabs(timeline.Switch(dragSwitch_).time / 1000.0f - dragFrom_) > 0.0005f)
            SaveSwitch(dragSwitch_, dragFrom_);
        dragSwitch_ = -1;
        seeking_ = false;
    }
    if (hovered && near >= 0 && dragSwitch_ < 0) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
}

} // namespace varneth
