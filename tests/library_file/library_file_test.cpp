// The library file reader against real files and the binutils tools' reading of them, against
// what the fixtures asked their linkers for, and against every damage a file can carry.
#include "library_file/library_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <unistd.h>

#include "library_references.h"
#include "pe_image_builder.h"

namespace qnhost {

// Readable failures.
void PrintTo(const LibraryExport& entry, std::ostream* out) {
    *out << '{' << (entry.name.empty() ? "(by ordinal)" : entry.name) << " #" << entry.ordinal
         << (entry.forwarder.empty() ? "" : " -> " + entry.forwarder) << '}';
}
// An import by ordinal has no name and prints as its number, such as {#17 @1040}; the slot is
// printed in hex and the stream is set back to decimal afterwards.
void PrintTo(const ImportedFunction& entry, std::ostream* out) {
    *out << '{' << (entry.name.empty() ? "#" + std::to_string(entry.ordinal) : entry.name) << " @"
         << std::hex << entry.slot << std::dec << '}';
}
// These overloads sit in qnhost beside the types, so gtest finds them by argument-dependent
// lookup; PrintToString prints the function list through the overload above.
void PrintTo(const LibraryImport& entry, std::ostream* out) {
    *out << entry.library << (entry.delayLoaded ? " (delay-loaded)" : "") << ' '
         << testing::PrintToString(entry.functions);
}

}  // namespace qnhost

namespace {

namespace fs = std::filesystem;
using qnhost::ImageLayout;
using qnhost::ImportedFunction;
using qnhost::LibraryExport;
using qnhost::LibraryFile;
using qnhost::LibraryFileError;
using qnhost::LibraryFormat;
using qnhost::LibraryImport;
using qntest::PeLayout;

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened yields no bytes rather than an error, because the iterators over a
// stream that failed to open are already at the end.
Bytes fileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A folder of its own, removed with everything in it.
class Scratch {
  public:
    // The folder is named by process id only, so two Scratch objects alive at once in one process
    // share it, and the first one destroyed removes both sets of files.
    Scratch() : folder(fs::temp_directory_path() / ("qn-library-" + std::to_string(getpid()))) {
        fs::create_directories(folder);
    }
    ~Scratch() {
        // The error code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The temporary stream is opened, written and closed within this one statement; a failed write
    // is not reported.
    fs::path write(const std::string& name, const Bytes& bytes) const {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    const fs::path& path() const { return folder; }

  private:
    fs::path folder;
};

// Every kind of entry both tables can hold.
PeLayout richLayout(bool wide) {
    PeLayout layout;
    layout.wide = wide;
    layout.internalName = "Module.dll";
    // An empty export name is an export by ordinal only; the two forwarders go to a function by
    // name and to one by ordinal.
    layout.exports = {{"makeModule", 3, {}},
                      {"getModuleProperties", 4, {}},
                      {"", 5, {}},
                      {"pause", 7, "KERNEL32.Sleep"},
                      {"byNumber", 8, "OTHER.#12"}};
    // A function with ordinal 0 is imported by name, and ("", 17) by ordinal; the third flag marks
    // a delay-loaded library.
    layout.imports = {{"KERNEL32.dll", {{"Sleep", 0}, {"", 17}, {"HeapAlloc", 0}}, false, false},
                      {"msvcrt.dll", {{"malloc", 0}}, false, false},
                      {"later.dll", {{"lateFunction", 0}, {"", 3}}, true, false}};
    if (!wide) {
        // This entry, with its fourth flag set, goes only into the 32-bit layout.
        layout.imports.push_back({"oldest.dll", {{"oldFunction", 0}}, true, true});
    }
    return layout;
}

// What the reader must find in an image the builder made from layout.
LibraryFile expectedFrom(const PeLayout& layout, const qntest::PeImage& image) {
    LibraryFile expected;
    expected.format = layout.wide ? LibraryFormat::kPe32Plus : LibraryFormat::kPe32;
    // The PE machine numbers for x86-64 and i386, which formatName shows as "PE32+ x86-64" and
    // "PE32 x86".
    expected.machine = layout.wide ? 0x8664 : 0x14c;
    expected.internalName = layout.internalName;
    for (const PeLayout::Export& entry : layout.exports) {
        expected.exports.push_back({entry.name, entry.ordinal, entry.forwarder});
    }
    // The builder lays the ordinary imports out first, the delay-loaded ones after them.
    for (const bool delayed : {false, true}) {
        for (size_t i = 0; i < layout.imports.size(); ++i) {
            const PeLayout::Import& import = layout.imports[i];
            if (import.delayLoaded != delayed) {
                continue;
            }
            LibraryImport entry{import.library, {}, delayed};
            for (size_t f = 0; f < import.functions.size(); ++f) {
                // expected.imports.size() is this import's position in the builder's order, which
                // selects its slot table; slots are 8 bytes apart in PE32+ and 4 in PE32, so the
                // third function of a wide image's first import is at slotTables[0] + 16.
                const uint32_t slot =
                    image.slotTables[expected.imports.size()] + (layout.wide ? 8 : 4) * f;
                entry.functions.push_back(
                    {import.functions[f].name, import.functions[f].ordinal, slot});
            }
            expected.imports.push_back(entry);
        }
    }
    return expected;
}

std::vector<fs::path> elfFixtures() {
    // Both paths come from the build, the 32-bit fixture first and the 64-bit one second; the
    // later tests rely on that order.
    return {QN_ELF32_FIXTURE, QN_ELF64_FIXTURE};
}

// Every ELF file at hand: the fixtures, the plug-ins of this build, and the C and C++ runtimes
// this test runs on.
std::vector<fs::path> elfFiles() {
    std::vector<fs::path> paths = elfFixtures();
    for (const auto& entry : fs::directory_iterator(QN_PLUGIN_DIR)) {
        if (entry.path().extension() == ".so") {
            paths.push_back(entry.path());
        }
    }
    std::set<std::string> runtimes;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // A maps line names its file from the first '/', and the set drops the repeats of a
        // library that is mapped several times.
        const size_t at = line.find('/');
        if (at != std::string::npos && (line.find("/libc.so") != std::string::npos ||
                                        line.find("/libstdc++.so") != std::string::npos)) {
            runtimes.insert(line.substr(at));
        }
    }
    paths.insert(paths.end(), runtimes.begin(), runtimes.end());
    return paths;
}

// The plug-in DLLs of a Windows build, in the folder the windows-x86 preset's ctest names in
// QN_WINDOWS_PLUGIN_DIR when it runs these tests on its DLLs; none in a run of their own.
std::vector<fs::path> windowsPluginDlls() {
    std::vector<fs::path> paths;
    const char* folder = std::getenv("QN_WINDOWS_PLUGIN_DIR");
    std::error_code error;
    // Without the variable the folder is "", and the error-code overload then yields no entries
    // instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder != nullptr ? folder : "", error)) {
        if (entry.path().extension() == ".dll") {
            paths.push_back(entry.path());
        }
    }
    // Sorted so that every run visits the DLLs in the same order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every PE file at hand: the mingw fixtures, the DLLs of a Windows build when named, a few of
// Wine's.
std::vector<fs::path> peFiles() {
    std::vector<fs::path> paths;
    // The fixture path is empty when no mingw-w64 toolchain built it, and both fixtures are added
    // or left out together.
    if (!std::string(QN_PE_FIXTURE).empty()) {
        paths.emplace_back(QN_PE_FIXTURE);
        paths.emplace_back(QN_PE_STARTUP_FIXTURE);
    }
    for (const fs::path& dll : windowsPluginDlls()) {
        paths.push_back(dll);
    }
    // Wine's folder differs between distributions; only the files that exist are added, so none of
    // these may be present.
    for (const char* folder : {"/usr/lib/i386-linux-gnu/wine/i386-windows",
                               "/usr/lib/i386-linux-gnu/wine/x86_64-windows",
                               "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                               "/usr/lib/wine/i386-windows", "/usr/lib/wine/x86_64-windows"}) {
        for (const char* name : {"kernel32.dll", "comdlg32.dll", "zlib1.dll"}) {
            if (fs::exists(fs::path(folder) / name)) {
                paths.push_back(fs::path(folder) / name);
            }
        }
    }
    return paths;
}

TEST(LibraryFileElf, AgreesWithReadelf) {
    const std::vector<fs::path> files = elfFiles();
    // The two fixtures plus at least one plug-in or runtime must be found.
    ASSERT_GE(files.size(), 3u);
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const LibraryFile file = qnhost::readLibraryFile(path.string());
        const LibraryFile reference = qntest::readelfView(path.string());
        // An empty reference would let two empty lists agree, so a readelf output the parser could
        // not read fails here instead.
        ASSERT_FALSE(reference.exports.empty()) << "readelf printed nothing usable";
        EXPECT_EQ(file.exports, reference.exports);
        EXPECT_EQ(file.undefinedSymbols, reference.undefinedSymbols);
        EXPECT_EQ(file.imports, reference.imports);
        EXPECT_EQ(file.internalName, reference.internalName);
    }
}

TEST(LibraryFileElf, FixturesShowWhatTheirLinkerWasAsked) {
    // Built with -m32 and the SysV hash table, and with -m64 and the GNU one.
    const std::vector<fs::path> fixtures = elfFixtures();
    ASSERT_EQ(fixtures.size(), 2u);
    struct Expected {
        const char* bits;
        LibraryFormat format;
        uint16_t machine;
        const char* formatName;
    };
    const Expected table[] = {{"32", LibraryFormat::kElf32, 3, "ELF 32-bit x86"},
                              {"64", LibraryFormat::kElf64, 62, "ELF 64-bit x86-64"}};
    for (size_t i = 0; i < fixtures.size(); ++i) {
        SCOPED_TRACE(fixtures[i].string());
        const LibraryFile file = qnhost::readLibraryFile(fixtures[i].string());
        const std::string bits = table[i].bits;
        EXPECT_EQ(file.format, table[i].format);
        EXPECT_EQ(file.machine, table[i].machine);
        EXPECT_EQ(qnhost::formatName(file), table[i].formatName);
        EXPECT_EQ(file.internalName, "libqn_fixture" + bits + ".so");
        EXPECT_EQ(qnhost::exportedNames(file),
                  (std::vector<std::string>{"fixture_alpha", "fixture_beta", "fixture_table",
                                            "fixture_weak"}));
        EXPECT_EQ(file.imports,
                  (std::vector<LibraryImport>{{"libqn_peer" + bits + ".so", {}, false}}));
        EXPECT_EQ(file.undefinedSymbols, std::vector<std::string>{"peer_value"});
    }
}

TEST(LibraryFilePe, AgreesWithObjdump) {
    const Scratch scratch;
    std::vector<fs::path> files = peFiles();
    files.push_back(
        scratch.write("rich32.dll", qntest::PeImageBuilder::build(richLayout(false)).bytes));
    files.push_back(
        scratch.write("rich64.dll", qntest::PeImageBuilder::build(richLayout(true)).bytes));
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const LibraryFile file = qnhost::readLibraryFile(path.string());
        const LibraryFile reference = qntest::objdumpView(path.string());
        ASSERT_FALSE(reference.exports.empty() && reference.imports.empty())
            << "objdump printed nothing usable";
        EXPECT_EQ(file.format, reference.format);
        EXPECT_EQ(file.internalName, reference.internalName);
        EXPECT_EQ(file.exports, reference.exports);
        // Delay-loaded imports are left out of the reader's list, and the reference is compared
        // with the ordinary ones only.
        std::vector<LibraryImport> ordinary;
        for (const LibraryImport& import : file.imports) {
            if (!import.delayLoaded) {
                ordinary.push_back(import);
            }
        }
        EXPECT_EQ(ordinary, reference.imports);
    }
}

// The function symbols against readelf's symbol tables: the full one where the file has it,
// else the dynamic one; each defined function (or indirect function) with its value and size.
TEST(LibraryFileSymbols, ElfAgreesWithReadelf) {
    using Symbols = std::vector<qnhost::FunctionSymbol>;
    static const std::regex table(R"(^Symbol table '([^']+)')");
    static const std::regex symbol(
        R"(^ *\d+: ([0-9a-f]+) +(\d+|0x[0-9a-f]+) (FUNC|IFUNC) +\w+ +\w+ +(\w+) ([^@ ]+).*$)");
    for (const fs::path& path : elfFiles()) {
        SCOPED_TRACE(path.string());
        std::map<std::string, Symbols> tables;
        std::string current;
        std::smatch match;
        for (const std::string& line :
             qntest::linesOf(qntest::commandOutput("readelf -s -W '" + path.string() + "'"))) {
            if (std::regex_search(line, match, table)) {
                current = match[1];
            } else if (std::regex_match(line, match, symbol) && match[4] != "UND") {
                // stoull with base 0 reads both the decimal and the 0x forms of the size.
                tables[current].push_back(
                    {match[5], qntest::hex(match[1]), std::stoull(match[2], nullptr, 0)});
            }
        }
        // The full symbol table is used when present, else the dynamic one, as in a stripped file.
        Symbols expected = tables.count(".symtab") != 0 ? tables[".symtab"] : tables[".dynsym"];
        ASSERT_FALSE(expected.empty()) << "readelf printed no function";
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return std::tie(a.address, a.size, a.name) < std::tie(b.address, b.size, b.name);
        });
        // After the sort by address, size and name, exact repeats such as a symbol listed twice
        // sit side by side and are removed.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(qnhost::readFunctionSymbols(path.string()), expected);
    }
}

// The COFF function symbols of the plug-in DLLs against objdump's: each at its section's
// relative address plus its value, without the leading underscore of 32-bit names.
TEST(LibraryFileSymbols, PeAgreesWithObjdump) {
    static const std::regex imageBase(R"(^ImageBase\s+([0-9a-f]+)$)");
    static const std::regex section(R"(^ +(\d+) (\S+) +[0-9a-f]+ +([0-9a-f]+) )");
    static const std::regex function(
        R"(^\[ *\d+\]\(sec +(\d+)\)\(fl 0x00\)\(ty +20\)\(scl +\d+\) \(nx \d\) 0x([0-9a-f]+) (.+)$)");
    int seen = 0;
    for (const fs::path& path : peFiles()) {
        const std::string quoted = "'" + path.string() + "'";
        const std::string table = qntest::commandOutput("objdump -t " + quoted + " 2>/dev/null");
        // A table without any function entry is taken as stripped, and the file does not count
        // towards seen.
        if (table.find("(ty   20)") == std::string::npos) {
            continue;  // stripped
        }
        SCOPED_TRACE(path.string());
        uint64_t base = 0;
        std::map<uint64_t, uint64_t> sectionAddress;  // by number from 1
        std::smatch match;
        for (const std::string& line :
             qntest::linesOf(qntest::commandOutput("objdump -p -h " + quoted))) {
            if (std::regex_match(line, match, imageBase)) {
                base = qntest::hex(match[1]);
            } else if (std::regex_search(line, match, section)) {
                // objdump -h numbers sections from 0 and the symbol table from 1, hence the +1;
                // group 3 is the section's virtual address.
                sectionAddress[std::stoull(match[1]) + 1] = qntest::hex(match[3]);
            }
        }
        ASSERT_NE(base, 0u);
        const std::vector<qnhost::FunctionSymbol> read = qnhost::readFunctionSymbols(path.string());
        size_t functions = 0;
        for (const std::string& line : qntest::linesOf(table)) {
            if (!std::regex_match(line, match, function) || match[1] == "0") {
                continue;  // section 0: a function it refers to but does not hold
            }
            // With a section at 0x10001000, image base 0x10000000 and value 0x20, the relative
            // address is 0x1020.
            const uint64_t address =
                sectionAddress.at(std::stoull(match[1])) - base + qntest::hex(match[2]);
            std::string name = match[3];
            if (name.starts_with('_')) {
                name.erase(0, 1);  // a fastcall name starts with '@' and keeps it
            }
            ++functions;
            // Each function objdump lists must be among the reader's symbols; the reader may hold
            // more.
            EXPECT_NE(std::find(read.begin(), read.end(), qnhost::FunctionSymbol{name, address, 0}),
                      read.end())
                << name << " at 0x" << std::hex << address;
        }
        EXPECT_GT(functions, 0u);
        ++seen;
    }
    // The test skips only when no PE file at all had a symbol table.
    if (seen == 0) {
        GTEST_SKIP() << "no PE file with symbols (the mingw-w64 toolchain is missing)";
    }
}

TEST(LibraryFileSymbols, TheFunctionHoldingAnAddress) {
    // a is sized, b and d are not; c is sized and ends before the next symbol.
    const std::vector<qnhost::FunctionSymbol> symbols{
        {"a", 0x100, 0x10}, {"b", 0x200, 0}, {"c", 0x300, 0x8}, {"d", 0x400, 0}};
    const std::pair<uint64_t, const char*> cases[] = {
        {0x50, nullptr}, {0x100, "a"}, {0x10f, "a"}, {0x110, nullptr}, {0x250, "b"},
        {0x307, "c"},    {0x308, "b"}, {0x400, "d"}, {0x9999, "d"}};
    for (const auto& [address, name] : cases) {
        SCOPED_TRACE(address);
        const qnhost::FunctionSymbol* found = qnhost::functionContaining(symbols, address);
        if (name == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->name, name);
        }
    }
}

// Run by the windows-x86 preset's ctest, on its DLLs (left out of this build's own run).
TEST(LibraryFilePe, PluginDllsCarryTheirInternalNameAndTwoExports) {
    const std::vector<fs::path> dlls = windowsPluginDlls();
    // With the variable unset the list is empty and this assertion fails, which is why a run of
    // this build leaves the test out.
    ASSERT_FALSE(dlls.empty()) << "no plug-in DLL in QN_WINDOWS_PLUGIN_DIR";
    for (const fs::path& dll : dlls) {
        SCOPED_TRACE(dll.string());
        const LibraryFile file = qnhost::readLibraryFile(dll.string());
        EXPECT_EQ(file.format, LibraryFormat::kPe32);
        EXPECT_EQ(qnhost::formatName(file), "PE32 x86");
        EXPECT_EQ(file.internalName, "Module.dll");
        EXPECT_EQ(qnhost::exportedNames(file),
                  (std::vector<std::string>{"getModuleProperties", "makeModule"}));
        // exportedNames lists named exports only, so this count shows no export by ordinal only.
        EXPECT_EQ(file.exports.size(), 2u) << "nothing exported by ordinal only";
    }
}

TEST(LibraryFilePe, FixtureShowsWhatItsDefinitionAsked) {
    if (std::string(QN_PE_FIXTURE).empty()) {
        GTEST_SKIP() << "no mingw-w64 toolchain to build the PE fixture";
    }
    const LibraryFile file = qnhost::readLibraryFile(QN_PE_FIXTURE);
    EXPECT_EQ(qnhost::formatName(file), "PE32 x86");
    EXPECT_EQ(file.internalName, "QnFixture.dll");
    EXPECT_EQ(qnhost::exportedNames(file),
              (std::vector<std::string>{"fixture_alpha", "fixture_beta", "fixture_sleep"}));
    // Ordinal 0 matches any ordinal; a missing export comes back as "(missing)" so the checks
    // below fail with a readable value.
    const auto find = [&file](const std::string& name, uint32_t ordinal) {
        for (const LibraryExport& entry : file.exports) {
            if (entry.name == name && (ordinal == 0 || entry.ordinal == ordinal)) {
                return entry;
            }
        }
        return LibraryExport{"(missing)", 0, {}};
    };
    EXPECT_EQ(find("fixture_beta", 7).name, "fixture_beta");
    EXPECT_EQ(find("", 9).ordinal, 9u) << "the export by ordinal only";
    EXPECT_EQ(find("fixture_sleep", 0).forwarder, "KERNEL32.Sleep");

    std::map<std::string, std::vector<ImportedFunction>> imports;
    for (const LibraryImport& import : file.imports) {
        // Imports are keyed by library name, so a library listed twice would keep only its last
        // list.
        imports[import.library] = import.functions;
    }
    ASSERT_EQ(imports.size(), 2u);
    ASSERT_EQ(imports["qn_peer.dll"].size(), 1u);
    EXPECT_EQ(imports["qn_peer.dll"][0].ordinal, 5u);
    EXPECT_EQ(imports["qn_peer.dll"][0].name, "");
    std::set<std::string> kernel;
    for (const ImportedFunction& function : imports["KERNEL32.dll"]) {
        kernel.insert(function.name);
    }
    EXPECT_TRUE(kernel.count("Sleep") == 1 && kernel.count("GetTickCount") == 1);
}

// What mingw-w64's own start-up puts into the lists: the C runtime's initialiser, its two TLS
// callbacks and libgcc's registration of the unwind tables.
bool toolchainStartup(const std::string& function) {
    static const std::set<std::string> kNames{"pre_c_init", "__dyn_tls_init@12",
                                              "__dyn_tls_dtor@12", "register_frame_ctor"};
    // The "@12" names are the decorated forms of stdcall functions, matched as they appear.
    return kNames.count(function) != 0;
}

TEST(LibraryFilePe, StartupListsNameTheCodeOfItsOwnThatRunsAtLoad) {
    if (std::string(QN_PE_STARTUP_FIXTURE).empty()) {
        GTEST_SKIP() << "no mingw-w64 toolchain to build the PE fixture";
    }
    const qnhost::StartupCode code = qnhost::readStartupCode(QN_PE_STARTUP_FIXTURE);
    EXPECT_TRUE(code.tablesFound);
    std::vector<std::pair<std::string, std::string>> own;
    std::set<std::string> lists;
    for (const qnhost::StartupEntry& entry : code.entries) {
        lists.insert(entry.list);
        if (!toolchainStartup(entry.function)) {
            own.emplace_back(entry.list, entry.function);
        }
    }
    // own keeps the order of code.entries, so this comparison also checks the order of the lists.
    EXPECT_EQ(own, (std::vector<std::pair<std::string, std::string>>{
                       {"TLS callbacks", "fixture_on_thread@12"},
                       {"constructors (__CTOR_LIST__)", "fixture_at_load"}}));
    // The toolchain's own entries are there too, in their lists.
    EXPECT_TRUE(lists.count("C runtime initialisers (__xi)") == 1) << code.entries.size();

    // An ELF file's lists are not read: said, not answered with nothing.
    try {
        // Index 1 is the 64-bit fixture.
        qnhost::readStartupCode(elfFixtures().at(1).string());
        ADD_FAILURE() << "an ELF file read for its start-up lists";
    } catch (const LibraryFileError& error) {
        EXPECT_NE(std::string(error.what()).find("PE files only"), std::string::npos);
    }
}

TEST(LibraryFilePe, BuiltImagesReadBackAsBuiltInBothLayouts) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        const PeLayout layout = richLayout(wide);
        const qntest::PeImage image = qntest::PeImageBuilder::build(layout);
        const LibraryFile expected = expectedFrom(layout, image);
        EXPECT_EQ(qnhost::formatName(expected), wide ? "PE32+ x86-64" : "PE32 x86");
        for (const ImageLayout layout : {ImageLayout::kFile, ImageLayout::kLoaded}) {
            EXPECT_EQ(qnhost::parseLibraryFile(image.bytes, layout), expected);
        }
    }
}

TEST(LibraryFile, WhatIsNoLibraryIsRefusedWithItsPathAndWhy) {
    const Scratch scratch;
    struct Case {
        fs::path path;
        const char* why;
    };
    // A 64-bit ELF file without program headers, as an object file is.
    Bytes relocatable = fileBytes(elfFixtures().at(1));
    // Bytes 56 and 57 of a 64-bit ELF header hold the program header count, which this sets to
    // zero.
    relocatable[56] = relocatable[57] = 0;
    // The directory cannot be read as a file; the five-byte "MZ" file is too short to hold the
    // offset of a PE header.
    const Case cases[] = {
        {scratch.path() / "missing.so", "cannot read"},
        {scratch.path(), "cannot read"},
        {scratch.write("empty.so", {}), "neither an ELF nor a PE file"},
        {scratch.write("text.dll", Bytes{'M', 'Z', 'a', 'b', '\n'}), "outside the file"},
        {scratch.write("notes.so", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}),
         "neither an ELF nor a PE file"},
        {scratch.write("object.so", relocatable), "no dynamic section"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path.string());
        try {
            qnhost::readLibraryFile(test.path.string());
            ADD_FAILURE() << "read without complaint";
        } catch (const LibraryFileError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(test.path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(test.why), std::string::npos) << message;
        }
    }
}

struct Subject {
    std::string name;
    Bytes bytes;
};

// Files to damage: the fixtures, one plug-in and built images of both PE widths.
std::vector<Subject> subjects() {
    std::vector<Subject> list;
    for (const fs::path& path : elfFixtures()) {
        list.push_back({path.filename().string(), fileBytes(path)});
    }
    // A single plug-in by name, so the damage tests need QN_PLUGIN_DIR to hold it.
    list.push_back({"DK_1BPShaper.so", fileBytes(fs::path(QN_PLUGIN_DIR) / "DK_1BPShaper.so")});
    if (!std::string(QN_PE_FIXTURE).empty()) {
        list.push_back({"pe fixture", fileBytes(QN_PE_FIXTURE)});
        list.push_back({"pe start-up fixture", fileBytes(QN_PE_STARTUP_FIXTURE)});
    }
    for (const bool wide : {false, true}) {
        list.push_back({wide ? "built PE32+" : "built PE32",
                        qntest::PeImageBuilder::build(richLayout(wide)).bytes});
    }
    return list;
}

// Reads never go past what they check, so a shortened file either fails or, when everything
// the reader needs lies before the cut, reads exactly as the whole one.
TEST(LibraryFile, EveryShortenedFileFailsOrReadsAsTheWhole) {
    for (const Subject& subject : subjects()) {
        SCOPED_TRACE(subject.name);
        ASSERT_FALSE(subject.bytes.empty());
        const LibraryFile whole = qnhost::parseLibraryFile(subject.bytes);
        const std::span<const unsigned char> all(subject.bytes);
        size_t failures = 0;
        // Every length is tried up to 8192 bytes, then every 61st, which keeps large files quick
        // to test.
        for (size_t length = 0; length < all.size(); length += length < 8192 ? 1 : 61) {
            try {
                EXPECT_EQ(qnhost::parseLibraryFile(all.first(length)), whole)
                    << "cut at " << length;
            } catch (const LibraryFileError&) {
                ++failures;
            }
        }
        // At least 64 of the cuts must be refused, counting every length tried.
        EXPECT_GE(failures, 64u) << "cuts inside the headers must fail";
    }
}

TEST(LibraryFile, RandomDamageIsAnErrorOrAReadingNeverACrash) {
    std::mt19937 random(20240611);
    for (const Subject& subject : subjects()) {
        SCOPED_TRACE(subject.name);
        size_t failures = 0;
        for (int round = 0; round < 4000; ++round) {
            Bytes damaged = subject.bytes;
            // Between one and six bytes are overwritten; a byte may receive its own value, so some
            // rounds damage nothing.
            const int flips = std::uniform_int_distribution<int>(1, 6)(random);
            for (int i = 0; i < flips; ++i) {
                // Half the damage in the headers, where the tables are found.
                const size_t limit =
                    round % 2 == 0 ? std::min<size_t>(damaged.size(), 1024) : damaged.size();
                const size_t at = std::uniform_int_distribution<size_t>(0, limit - 1)(random);
                damaged[at] = static_cast<unsigned char>(random());
            }
            // Every copy is read in both layouts, and each refusal adds to the count.
            for (const ImageLayout layout : {ImageLayout::kFile, ImageLayout::kLoaded}) {
                try {
                    qnhost::parseLibraryFile(damaged, layout);
                } catch (const LibraryFileError&) {
                    ++failures;
                } catch (const std::exception& other) {
                    // Only LibraryFileError may leave the reader; any other exception fails the
                    // round, and a crash ends the test.
                    ADD_FAILURE() << "round " << round << ": " << other.what();
                }
            }
            try {
                qnhost::parseFunctionSymbols(damaged);
            } catch (const LibraryFileError&) {
            } catch (const std::exception& other) {
                ADD_FAILURE() << "symbols, round " << round << ": " << other.what();
            }
            try {
                qnhost::parseStartupCode(damaged);
            } catch (const LibraryFileError&) {
            } catch (const std::exception& other) {
                ADD_FAILURE() << "start-up lists, round " << round << ": " << other.what();
            }
        }
        // At least one refusal per subject shows that the damage reaches what the reader checks.
        EXPECT_GT(failures, 0u);
    }
}

TEST(LibraryFile, DamagedHeadersAndTablesAreNamed) {
    const PeLayout layout = richLayout(false);
    const Bytes pe = qntest::PeImageBuilder::build(layout).bytes;
    const Bytes elf = fileBytes(elfFixtures().at(1));  // 64-bit
    // The builder puts the PE signature at 0x80 (the "no PE signature" case writes there), so the
    // COFF header starts at 0x84 and the optional header follows its 20 bytes.
    constexpr size_t kCoff = 0x84, kOptional = kCoff + 20;
    constexpr size_t kExports = qntest::PeImageBuilder::kSection;
    // In built images file offsets are relative addresses.
    const size_t nameSlots = pe[kExports + 36] | pe[kExports + 37] << 8;
    struct Case {
        const char* what;
        const Bytes& original;
        size_t at;
        std::vector<unsigned char> bytes;  // little-endian
        const char* why;
    };
    // The ELF offsets are in the 64-bit header: 4 class, 5 byte order, 32 program header offset
    // (set to 1 << 40), 54 entry size; the export-directory offsets are 20 function count and 12
    // own-name address.
    const Case cases[] = {
        {"ELF byte order", elf, 5, {2}, "big-endian"},
        {"ELF class", elf, 4, {7}, "class"},
        {"program headers far away", elf, 32, {0, 0, 0, 0, 0, 1}, "program header table lies"},
        {"program header entries too small", elf, 54, {8, 0}, "too small"},
        {"DOS header points past the end", pe, 0x3c, {0xf0, 0xff, 0xff, 0x7f}, "outside the file"},
        {"no PE signature", pe, 0x80, {'P', 'X'}, "no PE signature"},
        {"unknown optional header", pe, kOptional, {0x07, 0x01}, "neither PE32 nor PE32+"},
        {"sections beyond count", pe, kCoff + 2, {0xff, 0xff}, "too many sections"},
        {"export slots beyond ordinals", pe, kExports + 20, {0, 0, 0, 0x7f}, "too many entries"},
        {"export name to no slot", pe, nameSlots, {0xff}, "refers to no entry"},
        {"own name outside", pe, kExports + 12, {0, 0, 0, 0x7f}, "outside the file's sections"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Bytes damaged = test.original;
        // The patch overwrites its bytes starting at `at` in the order given, low byte first, as
        // the fields are little-endian.
        std::copy(test.bytes.begin(), test.bytes.end(),
                  damaged.begin() + static_cast<std::ptrdiff_t>(test.at));
        try {
            qnhost::parseLibraryFile(damaged);
            ADD_FAILURE() << "read without complaint";
        } catch (const LibraryFileError& error) {
            EXPECT_NE(std::string(error.what()).find(test.why), std::string::npos) << error.what();
        }
    }
}

}  // namespace
