#pragma once

#include <cstdint>

namespace brimvault::assets::detail
{
// One embedded file; the generated source defines the table in file order.
struct EmbeddedFile
{
    const char* resourceName;
    const char* fileName;
    uint32_t hash; // of resourceName, as findResource computes it
    const char* data;
    int size;
};

extern const EmbeddedFile embeddedFiles[];
extern const int embeddedFileCount;
} // namespace brimvault::assets::detail
