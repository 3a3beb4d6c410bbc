#pragma once
// The production's object files: one per scene plus shared props, written
// with the engine's ObjectWriter. Fills the scene plan (AddObject lines).

#include "file_set.h"
#include "scripts.h"

namespace varneth::content {

bool AddObjects(FileSet* files, ProductionPlan* plan);

} // namespace varneth::content
