#include "scene/debug_console.h"

#include "config/engine_config.h"
#include "render/hud.h"
#include "platform/keyboard_mouse.h"
#include "platform/virtual_keys.h"


#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace varneth {

namespace {

// The console's settings in their list order, from the settings registry.
struct ConsoleList {
    const ConfigField* fields[kConsoleFieldCount] = {};
    ConsoleList()
    {
        const ConfigField* all = ConfigFields();
        for (int f = 0; f < kConfigFieldCount; ++f) {
            const int place = all[f].console;
            if (place >= 1 && place <= kConsoleFieldCount) fields[place - 1] = &all[f];
        }
    }
};

const ConsoleList& Console()
{
    static const ConsoleList list;
    return list;
}

bool StartsWithNoCase(const char* text, const char* prefix, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// A decimal floating-point number at the start of text (sign, digits,
// fraction, exponent), ending at the first character that does not fit;
// 0 when the text does not begin with one. Spelled-out infinities and hex
// floats are not decimal numbers and give 0 as well.
float ReadDecimalFloat(const char* text)
{
    char digits[64];
    size_t n = 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    auto take = [&](char c) {
        if (n + 1 < sizeof(digits)) digits[n++] = c;
    };
    if (*p == '+' || *p == '-') take(*p++);
    bool any = false;
    while (*p >= '0' && *p <= '9') { take(*p++); any = true; }
    if (*p == '.') {
        take(*p++);
        while (*p >= '0' && *p <= '9') { take(*p++); any = true; }
    }
    if (!any) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (*q >= '0' && *q <= '9') {
            take(*p++);
            if (*p == '+' || *p == '-') take(*p++);
            while (*p >= '0' && *p <= '9') take(*p++);
        }
    }
    digits[n] = 0;
    return std::strtof(digits, nullptr);
}

int32_t ReadDecimalInteger(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (!((*p >= '0' && *p <= '9') || ((*p == '+' || *p == '-') && p[1] >= '0' && p[1] <= '9'))) return 0;
    errno = 0;
    long value = std::strtol(p, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

const ConfigField* DebugConsole::Variable(int index)
{
    return index >= 0 && index < kConsoleFieldCount ? Console().fields[index] : nullptr;
}

DebugConsole::DebugConsole(Hud* hud, KeyboardMouse* keyboard, int lineCount)
    : hud_(hud), keyboard_(keyboard), lineCount_(lineCount < 1 ? 1 : lineCount)
{
    // One spare buffer behind the last visible line stays empty: walking the
    // history down past the newest line copies it and so yields an empty line.
    lines_.resize(static_cast<size_t>(lineCount_) + 1);
    for (LineBuffer& line : lines_) memset(line.text, 0, sizeof(line.text));
}

const char* DebugConsole::Line(int i) const
{
    if (i < 0 || i > lineCount_) return "";
    return lines_[static_cast<size_t>(i)].text;
}

int DebugConsole::CurrentLength() const
{
    return static_cast<int>(strnlen(lines_[static_cast<size_t>(currentLine_)].text, kLineSize - 1));
}

void DebugConsole::HandleKeys()
{
    if (!keyboard_) return;
    // The keyboard queues SDL key codes; the editing rules speak the
    // virtual-key codes.
    int32_t codes[KeyboardMouse::kQueueSize];
    const int count = keyboard_->TakeTypedKeys(codes, KeyboardMouse::kQueueSize);
    for (int i = 0; i < count; ++i) codes[i] = VirtualKeyOfKeyCode(codes[i]);
    HandleKeyCodes(codes, count);
    // The pressed queue is empty now; the held list is the caller's to
    // ignore for the rest of the frame (it is rebuilt at every poll), so
    // that keys typed here do not also steer the camera or restart the demo.
    keyboard_->ClearPressed();
}

void DebugConsole::HandleKeyCodes(const int32_t* codes, int count)
{
    for (int i = 0; i < count; ++i) HandleKey(codes[i] & 0xff);
}

void DebugConsole::Insert(char c)
{
    // The last byte of the buffer is the terminator and never written: a full
    // line loses its last character to the shift instead.
    if (cursor_ >= kLineSize - 1) return;
    char* line = Current();
    memmove(line + cursor_ + 1, line + cursor_, static_cast<size_t>(kLineSize - 2 - cursor_));
    line[cursor_] = c;
    line[kLineSize - 1] = 0;
    ++cursor_;
}

void DebugConsole::HandleKey(int32_t k)
{
    // Several rules may act on one code; they are tried in this order.
    if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == ' ') Insert(static_cast<char>(k));
    if (k == 190) Insert('.');  // the period key
    if (k == 38 && historyPosition_ > 0) {  // up arrow
        --historyPosition_;
        // The line copied may be the current one itself.
        memmove(Current(), lines_[static_cast<size_t>(historyPosition_)].text, kLineSize);
        cursor_ = CurrentLength();
    }
    if (k == 40 && historyPosition_ <= currentLine_) {  // down arrow
        ++historyPosition_;
        memmove(Current(), lines_[static_cast<size_t>(historyPosition_)].text, kLineSize);
        cursor_ = CurrentLength();
    }
    if (k == 37 && cursor_ > 0) --cursor_;                  // left arrow
    if (k == 39 && cursor_ < CurrentLength()) ++cursor_;    // right arrow
    if (k == 8 && cursor_ > 0) {                            // backspace
        --cursor_;
        char* line = Current();
        memmove(line + cursor_, line + cursor_ + 1, static_cast<size_t>(kLineSize - 1 - cursor_));
    }
    if (k == 46 && cursor_ < CurrentLength()) {  // delete
        char* line = Current();
        memmove(line + cursor_, line + cursor_ + 1, static_cast<size_t>(kLineSize - 1 - cursor_));
    }
    if (k == 36) cursor_ = 0;                // home
    if (k == 35) cursor_ = CurrentLength();  // end
    if (k == 13) Enter();
    if (k == 9) {  // tab
        CompleteLine();
        cursor_ = CurrentLength();
    }
}

void DebugConsole::Enter()
{
    RunLine(Current());
    ++currentLine_;
    if (currentLine_ >= lineCount_) {
        // Scroll: the oldest line leaves at the top, the newest stays last.
        for (int i = 0; i + 1 < lineCount_; ++i) memcpy(lines_[i].text, lines_[i + 1].text, kLineSize);
        memset(lines_[static_cast<size_t>(lineCount_ - 1)].text, 0, kLineSize);
        currentLine_ = lineCount_ - 1;
    }
    historyPosition_ = currentLine_;
    cursor_ = 0;
}

void DebugConsole::RunLine(const char* line)
{
    for (const ConfigField* variable : Console().fields) {
        if (!variable) continue;
        size_t length = strlen(variable->name);
        if (!StartsWithNoCase(line, variable->name, length)) continue;
        if (variable->type == ConfigFieldType::Bool) {
            int32_t* flag = ConfigInt(&gConfig, *variable);
            *flag = *flag ? 0 : 1;
            return;
        }
        // The value starts one character after the name (normally a space).
        // A name with nothing after it leaves the field as it is.
        if (line[length] == 0) return;
        const char* value = line + length + 1;
        if (variable->type == ConfigFieldType::Int)
            *ConfigInt(&gConfig, *variable) = ReadDecimalInteger(value);
        else
            *ConfigFloat(&gConfig, *variable) = ReadDecimalFloat(value);
        return;
    }
}

void DebugConsole::CompleteLine()
{
    char* line = Current();
    size_t length = strnlen(line, kLineSize - 1);
    if (length == 0) return;
    for (const ConfigField* variable : Console().fields) {
        if (!variable) continue;
        size_t nameLength = strlen(variable->name);
        if (length > nameLength || !StartsWithNoCase(variable->name, line, length)) continue;
        memset(line, 0, kLineSize);
        for (size_t i = 0; i < nameLength; ++i)
            line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(variable->name[i])));
        return;
    }
}

void DebugConsole::Draw()
{
    if (!hud_) return;
    for (int i = 0; i < lineCount_; ++i) {
        const char* text = lines_[static_cast<size_t>(i)].text;
        if (i == currentLine_)
            hud_->Print(0.0f, kLineSpacing * static_cast<float>(i), 0xffffffffu, "%s_", text);
        else
            hud_->Print(0.0f, kLineSpacing * static_cast<float>(i), 0xffffffffu, "%s", text);
    }
}

} // namespace varneth
