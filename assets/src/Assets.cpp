/*
 * Answers lookups by a linear scan over one constant table and returns the pointers stored there,
 * so nothing is allocated and the caller frees nothing. A search by resource name compares hashes
 * before text. A search by file name only finds the entry, then repeats the lookup with that
 * entry's resource name.
 */
#include <brimvault/assets/Assets.h>

#include "EmbeddedTable.h"

#include <cstdint>
#include <cstring>

namespace brimvault::assets
{
namespace
{
// Going through signed char gives bytes above 127 the same value whether plain char is signed or
// not. Overflow wraps modulo 2^32; "ab" gives 31 * 97 + 98 = 3105.
uint32_t hashOf (const char* name) noexcept
{
    uint32_t h = 0;
    for (; *name != 0; ++name)
        h = 31u * h + static_cast<uint32_t> (static_cast<int> (static_cast<signed char> (*name)));
    return h;
}
} // namespace

const char* findResource (const char* resourceName, int& sizeInBytes) noexcept
{
    // Cleared first, so every return without a match reports 0.
    sizeInBytes = 0;

    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;

    const auto h = hashOf (resourceName);

    for (int i = 0; i < detail::embeddedFileCount; ++i)
    {
        const auto& file = detail::embeddedFiles[i];

        // The hash only narrows the search: another text can share it, so the
        // name itself decides.
        if (file.hash == h && std::strcmp (file.resourceName, resourceName) == 0)
        {
            sizeInBytes = file.size;
            return file.data;
        }
    }

    return nullptr;
}

const char* findByFileName (const char* fileName, int& sizeInBytes) noexcept
{
    sizeInBytes = 0;

    if (fileName == nullptr)
        return nullptr;

    for (int i = 0; i < detail::embeddedFileCount; ++i)
        if (std::strcmp (detail::embeddedFiles[i].fileName, fileName) == 0)
            return findResource (detail::embeddedFiles[i].resourceName, sizeInBytes);

    return nullptr;
}

int resourceCount() noexcept
{
    return detail::embeddedFileCount;
}

const char* resourceName (int index) noexcept
{
    return index >= 0 && index < detail::embeddedFileCount ? detail::embeddedFiles[index].resourceName : nullptr;
}

const char* originalFileName (int index) noexcept
{
    return index >= 0 && index < detail::embeddedFileCount ? detail::embeddedFiles[index].fileName : nullptr;
}
} // namespace brimvault::assets
