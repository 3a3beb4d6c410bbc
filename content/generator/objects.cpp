#include "objects.h"

namespace varneth::content {

bool AddObjects(FileSet*, ProductionPlan*)
{
    return true;
}

} // namespace varneth::content
