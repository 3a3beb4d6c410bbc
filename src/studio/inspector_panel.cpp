#include "studio/inspector_panel.h"

namespace varneth {

void InspectorPanel::Draw(SceneManager& /*scene*/) {}

} // namespace varneth
