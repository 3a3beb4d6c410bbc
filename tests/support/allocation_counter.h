#pragma once
// Heap allocations made through operator new while a body runs, for the
// tests that frames allocate nothing. Linking this in replaces every form of
// new and delete in the test program, so each pair meets the same malloc and
// free (also under AddressSanitizer, whose own forms would not match ours).

#include <functional>

namespace varneth::test {

int AllocationsDuring(const std::function<void()>& body);
// Allocations made while a body runs less the frees made while it runs:
// above 0 when a body that should clean up after itself leaks.
int HeldAfter(const std::function<void()>& body);

} // namespace varneth::test
