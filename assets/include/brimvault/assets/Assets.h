#pragma once

// The editor's embedded files: three typefaces and the panel's artwork, compiled
// into every deliverable. Immutable; every lookup may run on any thread.

namespace brimvault::assets
{
// The bytes of the resource with this resource name (the file name with only
// its letters and digits kept and the extension's dot made an underscore, for
// example "knob302x_png"), or null with size 0 for any other name.
const char* findResource (const char* resourceName, int& sizeInBytes) noexcept;

// The bytes of the resource with this source file name (exact, case-sensitive
// match, for example "knob-30@2x.png"), or null with size 0.
const char* findByFileName (const char* fileName, int& sizeInBytes) noexcept;

// The two parallel tables, in the same order.
int resourceCount() noexcept;
const char* resourceName (int index) noexcept;  // null outside 0 .. resourceCount() - 1
const char* originalFileName (int index) noexcept;
} // namespace brimvault::assets
