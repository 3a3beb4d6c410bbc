#pragma once
// Model files the sample production brings in through varneth-import at
// build time, as an author's modelling package would write them: glTF 2.0
// text with the buffer inline. The build imports each into the data tree.

#include <string>

namespace varneth::content {

// A small faceted gem on a stand: the gem turns about the up axis (linear
// keys, four turns over the scene's sixteen seconds) and bobs (step keys
// every bar), the stand keeps still.
std::string GemModel();

} // namespace varneth::content
