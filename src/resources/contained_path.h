#pragma once
// Where a name that came with outside data (an archive's entry names, the
// names an imported file gives its parts) may be written: only inside the
// folder the user gave. A name is a relative path whose components are
// separated by "/" or "\" (both are separators somewhere); it is refused
// when it is empty or absolute, holds an empty, "." or ".." component, a
// drive or stream colon, a control character, a component ending in a dot
// or a space (which some systems drop, turning "x." into "x"), or a device
// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an extension).
// Capacities: kMaxContainedComponents components of kMaxContainedComponent
// bytes each.

#include <string>

namespace varneth {

constexpr int kMaxContainedComponents = 32;
constexpr int kMaxContainedComponent = 255;

// True when name passes every rule above.
bool IsContainedName(const char* name);

// Makes *path, folder + "/" + name with "/" between components, ready to be
// written: the folders between are made where missing, and neither they nor
// the file may already be a symbolic link or something other than a folder
// (or a regular file, for the last component), so that nothing found in the
// folder leads out of it. On refusal logs the reason once and returns false.
bool PrepareContainedPath(const char* folder, const char* name, std::string* path);

} // namespace varneth
