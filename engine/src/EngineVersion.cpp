// Placeholder translation unit so the library exists before its first block.
namespace brimvault::engine { int engineLibraryAnchor = 0; }
