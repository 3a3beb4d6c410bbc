#include "studio/track_panel.h"

namespace varneth {

void TrackPanel::Draw(SceneManager& /*scene*/) {}

} // namespace varneth
