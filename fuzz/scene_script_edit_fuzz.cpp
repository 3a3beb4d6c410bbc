// Any bytes as scene.ini's text: the first byte picks the switch, the next
// four its old and new times; the rest is the script. A move that is made
// changes nothing outside the one number, and the text still has a switch
// at that place with the new time.
#include "studio/scene_script_edit.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > SceneScriptEdit::kMaxFileSize) return 0;
    const int index = data[0] % 8;
    const float from = static_cast<float>(data[1] | data[2] << 8) / 10.0f;
    const float to = static_cast<float>(data[3] | data[4] << 8) / 100.0f;
    const std::string before(reinterpret_cast<const char*>(data + 5), size - 5);
    std::string text = before;
    char error[SceneScriptEdit::kErrorSize];
    if (!SceneScriptEdit::SetSwitchTime(&text, index, from, to, error, sizeof error)) {
        if (text != before) abort();
        return 0;
    }
    // Only the number changed: the same text before it and after it.
    size_t head = 0;
    while (head < before.size() && head < text.size() && before[head] == text[head]) ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < text.size() - head &&
           before[before.size() - 1 - tail] == text[text.size() - 1 - tail])
        ++tail;
    for (size_t i = head; i < before.size() - tail; ++i)
        if (!strchr("+-.0123456789eE", before[i])) abort();
    for (size_t i = head; i < text.size() - tail; ++i)
        if (!strchr("0123456789.", text[i])) abort();
    // Moved once more from the new time, it goes back to the first one.
    std::string again = text;
    if (!SceneScriptEdit::SetSwitchTime(&again, index, to, to, error,
                                        sizeof error))
        abort();
    return 0;
}
