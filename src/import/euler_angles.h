#pragma once
// Euler angles of the object file: degrees, applied x first, then y, then z
// (R = Rz Ry Rx on column vectors, Blender's "XYZ" order). A rotation has
// two such triples and each angle any multiple of 360 degrees added; the one
// nearest the previous key's triple is chosen, so an animated rotation never
// jumps by a whole turn between keys.

#include <assimp/types.h> // matrices with their operators

namespace varneth {

// The triple for rotation m nearest to near (degrees).
void EulerFromRotation(const aiMatrix3x3& m, const float near[3], float out[3]);
// The rotation of a triple (degrees).
aiMatrix3x3 RotationFromEuler(const float degrees[3]);
// Angle in degrees between two rotations.
float RotationDistance(const aiMatrix3x3& a, const aiMatrix3x3& b);

} // namespace varneth
