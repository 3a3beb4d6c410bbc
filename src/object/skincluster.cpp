/*
 * Fills a skin's vertex list and its boxes. Each AddInfluence call appends one SkinVertex, and
 * BuildSkinBoxes rebuilds every box from scratch, so the boxes cover only the vertices present
 * when it runs.
 */
#include "object/skincluster.h"

#include <cstddef>

namespace varneth {

void AddInfluence(Skincluster& skin, int32_t joint1, int32_t joint2, float weight, const float position[3])
{
    SkinVertex v;
    // Example: weight 1 drops joint2 and gives mode 1, while weight 0.3 keeps both and gives mode
    // 3. A joint passed as -1 also clears its bit.
    v.joint1 = weight <= 0.0f ? -1 : joint1;
    v.joint2 = weight >= 1.0f ? -1 : joint2;
    v.weight = weight;
    v.mode = (v.joint1 != -1 ? 1 : 0) + (v.joint2 != -1 ? 2 : 0);
    for (int k = 0; k < 3; ++k) v.source[k] = position[k];
    skin.vertices.push_back(v);
}

void BuildSkinBoxes(Skincluster& skin)
{
    skin.boxJoints.clear();
    skin.jointBoxes.clear();
    skin.bounds = BoundingBox();
    for (const SkinVertex& v : skin.vertices) {
        skin.bounds.AddPoint(v.source);
        const int32_t joints[2] = {v.joint1, v.joint2};
        for (int k = 0; k < 2; ++k) {
            if (!(v.mode & (1 << k))) continue;
            std::size_t box = 0;
            while (box < skin.boxJoints.size() && skin.boxJoints[box] != joints[k]) ++box;
            if (box == skin.boxJoints.size()) {
                skin.boxJoints.push_back(joints[k]);
                skin.jointBoxes.emplace_back();
            }
            skin.jointBoxes[box].AddPoint(v.source);
        }
    }
    skin.bounds.Finish();
    for (BoundingBox& box : skin.jointBoxes) box.Finish();
}

} // namespace varneth
