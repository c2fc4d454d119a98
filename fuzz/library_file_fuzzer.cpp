// Any bytes as a library file, read from disk or as a loaded image, and for its function
// symbols and start-up lists: damage is a LibraryFileError and never anything worse, and a file
// that reads was read without looking past what was checked, so the same bytes with more after them
// read exactly the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "library_file/library_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const unsigned char> image(data, size);
    for (const qnhost::ImageLayout layout :
         {qnhost::ImageLayout::kFile, qnhost::ImageLayout::kLoaded}) {
        qnhost::LibraryFile file;
        try {
            file = qnhost::parseLibraryFile(image, layout);
        } catch (const qnhost::LibraryFileError&) {
            continue;
        }
        std::vector<unsigned char> longer(image.begin(), image.end());
        longer.resize(size + 4096, 0xA5);
        if (!(qnhost::parseLibraryFile(longer, layout) == file)) {
            std::fprintf(stderr, "invariant broken: bytes after the end changed the reading\n");
            std::abort();
        }
    }
    // The same for the function symbols, read from the file only.
    std::vector<qnhost::FunctionSymbol> symbols;
    try {
        symbols = qnhost::parseFunctionSymbols(image);
    } catch (const qnhost::LibraryFileError&) {
        return 0;
    }
    std::vector<unsigned char> longer(image.begin(), image.end());
    longer.resize(size + 4096, 0xA5);
    if (!(qnhost::parseFunctionSymbols(longer) == symbols)) {
        std::fprintf(stderr, "invariant broken: bytes after the end changed the symbols\n");
        std::abort();
    }
    // And the start-up lists, which those symbols locate.
    qnhost::StartupCode startup;
    try {
        startup = qnhost::parseStartupCode(image);
    } catch (const qnhost::LibraryFileError&) {
        return 0;
    }
    const qnhost::StartupCode again = qnhost::parseStartupCode(longer);
    if (!(again.entries == startup.entries && again.tablesFound == startup.tablesFound &&
          again.atexitTable == startup.atexitTable)) {
        std::fprintf(stderr, "invariant broken: bytes after the end changed the start-up lists\n");
        std::abort();
    }
    return 0;
}
