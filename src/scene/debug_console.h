#pragma once
// DebugConsole: a small line editor over the running demo that changes
// the EngineConfig fields the settings registry lists for the console (its
// console column) by typed lines such as "NEARPLANE 0.5" or "SHADOWS": a
// bool toggles, an int or a float takes the value. Keys are Windows virtual-key codes, so letters arrive as
// capitals. It is given the heads-up display it prints with and the keyboard
// it takes typed keys from (neither owned). Capacities: lineCount visible
// lines plus one empty buffer behind them, kLineSize bytes each, every
// buffer always NUL-terminated.

#include <cstdint>
#include <vector>

namespace varneth {

class Hud;
class KeyboardMouse;

struct ConfigField;

class DebugConsole {
public:
    static constexpr int kLineSize = 256;
    static constexpr float kLineSpacing = 0.03f;  // screen units from one line to the next

    DebugConsole(Hud* hud, KeyboardMouse* keyboard, int lineCount);
    DebugConsole(const DebugConsole&) = delete;
    DebugConsole& operator=(const DebugConsole&) = delete;

    // Takes the typed keys from the keyboard, acts on them and empties the
    // pressed queue. Once per frame while the console is on; the caller then
    // ignores held keys for the rest of that frame.
    void HandleKeys();
    // The editing rules for a list of key codes, oldest first.
    void HandleKeyCodes(const int32_t* codes, int count);
    // Prints the visible lines, the current one with a "_" marker at its end.
    void Draw();

    int LineCount() const { return lineCount_; }
    int CurrentLine() const { return currentLine_; }
    int Cursor() const { return cursor_; }
    int HistoryPosition() const { return historyPosition_; }
    // Line i of the scroll-back, 0 to lineCount (the last is the empty spare).
    const char* Line(int i) const;

    // The console's variable at index (its list order, from 0), or null.
    static const ConfigField* Variable(int index);

private:
    char* Current() { return lines_[currentLine_].text; }
    int CurrentLength() const;
    void HandleKey(int32_t code);
    void Insert(char c);
    void RunLine(const char* line);
    void CompleteLine();
    void Enter();

    struct LineBuffer {
        char text[kLineSize];
    };

    Hud* hud_;
    KeyboardMouse* keyboard_;
    std::vector<LineBuffer> lines_;
    int lineCount_;
    int currentLine_ = 0;
    int cursor_ = 0;
    int historyPosition_ = 0;
};

} // namespace varneth
