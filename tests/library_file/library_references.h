// What the binutils tools say about a library, in the reader's own types so that tests can
// compare the two: `objdump -p` for PE files, `readelf` for ELF files.
#pragma once

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library_file/library_file.h"

namespace qntest {

// The standard output of a shell command; empty when it cannot run.
inline std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline uint64_t hex(const std::string& digits) {
    return std::stoull(digits, nullptr, 16);
}

// `objdump -p`: the export directory's name, its address table and name table, and the import
// tables. It has no view of delay-load imports.
inline qnhost::LibraryFile objdumpView(const std::string& path) {
    // The path goes inside single quotes, and standard error is discarded. An unreadable file
    // therefore gives empty text, which still produces a view with no tables.
    const std::string text = commandOutput("objdump -p '" + path + "' 2>/dev/null");
    qnhost::LibraryFile view;
    // Any format line other than the 64-bit one, including empty output, is read as PE32. The
    // width also sets each slot's step below: 8 bytes for PE32+, 4 for PE32.
    const bool wide = text.find("file format pei-x86-64") != std::string::npos;
    view.format = wide ? qnhost::LibraryFormat::kPe32Plus : qnhost::LibraryFormat::kPe32;

    // The sixth column of an import descriptor row is read as the relative address of that
    // library's address table.
    static const std::regex descriptor(
        R"(^ ([0-9a-f]{8})\t([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$)");
    static const std::regex library(R"(^\tDLL Name: (.*)$)");
    static const std::regex function(R"(^\t([0-9a-f]+)\t +(\d+)  (.*)$)");
    static const std::regex ownName(R"(^Name \t+[0-9a-f]+ (.*)$)");
    // The captures are: the index in the address table, the ordinal, the address, and the
    // forwarder text when present. The ordinal equals the base plus the index.
    static const std::regex slot(
        R"(^\t\[ *(\d+)\] \+base\[ *(\d+)\] +([0-9a-f]+) (Export|Forwarder) RVA(?: -- (.*))?$)");
    static const std::regex name(R"(^\t\[ *(\d+)\] (.*)$)");

    // Section headings are tested before any entry pattern, so a heading line is never parsed as
    // an entry. The relocation heading ends all parsing.
    enum class Part { kNone, kImports, kExports, kExportNames } part = Part::kNone;
    uint64_t slots = 0;
    // One entry per address-table index. It gathers every name that the name table points at that
    // index.
    struct Slot {
        uint32_t ordinal;
        std::string forwarder;
        std::vector<std::string> names;
    };
    std::map<uint64_t, Slot> exportSlots;
    std::smatch match;
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("The Import Tables", 0) == 0) {
            part = Part::kImports;
        } else if (line.rfind("The Export Tables", 0) == 0) {
            part = Part::kExports;
        } else if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
            part = Part::kExportNames;
        } else if (line.rfind("PE File Base Relocations", 0) == 0) {
            part = Part::kNone;
        } else if (part == Part::kImports && std::regex_match(line, match, descriptor)) {
            // This stays in force for every function line until the next descriptor row. For
            // example, a sixth column of 00002040 in a wide image gives the third function slot
            // 0x2040 + 2 * 8 = 0x2050.
            slots = hex(match[6]);
        } else if (part == Part::kImports && std::regex_match(line, match, library)) {
            view.imports.push_back({match[1], {}, false});
        } else if (part == Part::kImports && !view.imports.empty() &&
                   std::regex_match(line, match, function)) {
            auto& functions = view.imports.back().functions;
            qnhost::ImportedFunction entry;
            entry.slot = static_cast<uint32_t>(slots + functions.size() * (wide ? 8 : 4));
            if (match[3] == "<none>") {
                // The ordinal is the low word of the entry itself; the column beside it is
                // decimal for PE32 but hexadecimal for PE32+.
                entry.ordinal = static_cast<uint32_t>(hex(match[1]) & 0xffff);
            } else {
                entry.name = match[3];
            }
            functions.push_back(entry);
        } else if (part == Part::kExports && std::regex_match(line, match, ownName)) {
            view.internalName = match[1];
        } else if (part == Part::kExports && std::regex_match(line, match, slot)) {
            // The map is keyed by index, so names read later from the name table join the right
            // slot. Iteration then runs in rising index order.
            Slot& entry = exportSlots[std::stoull(match[1])];
            entry.ordinal = static_cast<uint32_t>(std::stoul(match[2]));
            entry.forwarder = match[5];
        } else if (part == Part::kExportNames && std::regex_match(line, match, name)) {
            // A name row whose index had no address row still creates a slot through operator[].
            exportSlots[std::stoull(match[1])].names.push_back(match[2]);
        }
    }
    for (auto& [index, entry] : exportSlots) {
        // A slot with no name still yields one export, with an empty name, so exports that are
        // reachable only by ordinal are kept.
        if (entry.names.empty()) {
            entry.names.emplace_back();
        }
        // A slot with several names gives one export per name, sorted. The result stays the same
        // whatever order the names were printed in.
        std::sort(entry.names.begin(), entry.names.end());
        for (const std::string& exportName : entry.names) {
            view.exports.push_back({exportName, entry.ordinal, entry.forwarder});
        }
    }
    return view;
}

// `readelf --dyn-syms` and `readelf -d`: the dynamic symbols that are defined, global or weak
// and visible (version nodes left out), the undefined ones, the needed libraries and the
// library's own name.
inline qnhost::LibraryFile readelfView(const std::string& path) {
    qnhost::LibraryFile view;
    static const std::regex symbol(
        R"(^ *\d+: ([0-9a-f]+) +(\d+|0x[0-9a-f]+) (\w+) +(\w+) +(\w+) +(\w+) ([^@ ]+).*$)");
    std::smatch match;
    for (const std::string& line :
         linesOf(commandOutput("readelf --dyn-syms -W '" + path + "' 2>/dev/null"))) {
        if (!std::regex_match(line, match, symbol)) {
            continue;
        }
        const std::string bind = match[4], visibility = match[5], section = match[6];
        // Local symbols are neither exported nor needed from other libraries.
        if (bind != "GLOBAL" && bind != "WEAK" && bind != "UNIQUE") {
            continue;
        }
        // Undefined symbols are kept whatever their visibility.
        if (section == "UND") {
            view.undefinedSymbols.push_back(match[7]);
            continue;
        }
        // Base 0 lets stoull accept either size notation. An absolute, zero-valued, zero-sized
        // object is taken to be a version node.
        const bool versionNode = section == "ABS" && hex(match[1]) == 0 &&
                                 std::stoull(match[2], nullptr, 0) == 0 && match[3] == "OBJECT";
        if (!versionNode && (visibility == "DEFAULT" || visibility == "PROTECTED")) {
            view.exports.push_back({match[7], 0, {}});
        }
    }
    // The same name can appear more than once, for example under different versions, so duplicates
    // are removed after sorting.
    const auto sortUnique = [](auto& list) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    sortUnique(view.undefinedSymbols);
    std::sort(view.exports.begin(), view.exports.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // std::unique compares whole export entries, so it works only after the sort has brought equal
    // names together.
    view.exports.erase(std::unique(view.exports.begin(), view.exports.end()), view.exports.end());

    // Searching rather than matching skips the tag and type columns that lead each dynamic-section
    // line.
    static const std::regex needed(R"(\(NEEDED\) +Shared library: \[(.*)\])");
    static const std::regex soname(R"(\(SONAME\) +Library soname: \[(.*)\])");
    for (const std::string& line :
         linesOf(commandOutput("readelf -d -W '" + path + "' 2>/dev/null"))) {
        if (std::regex_search(line, match, needed)) {
            view.imports.push_back({match[1], {}, false});
        } else if (std::regex_search(line, match, soname)) {
            view.internalName = match[1];
        }
    }
    return view;
}

}  // namespace qntest
