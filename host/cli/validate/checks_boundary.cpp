// The two exports and what creation hands the host: the export table, getModuleProperties,
// makeModule's refusals and the plug record.
#include <climits>
#include <cstring>
#include <string_view>

#include "library_file/library_file.h"
#include "scaffold/module_project.h"
#include "validate/check.h"

namespace qnhost::validate {

namespace {

// The byte that fills the record and its guard before each getModuleProperties call; any byte that
// no longer equals it was written by the module.
constexpr unsigned char kPattern = 0xA5;

// Counts the requests a module makes while it should make none.
int requestsSeen = 0;
// Given to makeModule as the host callback: it answers 0 to every request and only counts them, so
// the make-module check can require a count of zero.
intptr_t QN_CDECL countingCallback(PlugRecord*, int32_t, int32_t, int32_t, void*, float) {
    ++requestsSeen;
    return 0;
}

void checkExports(const CheckContext& context) {
    const std::vector<std::string> names = exportedNames(readLibraryFile(context.session.path()));
    const std::vector<std::string> expected{"getModuleProperties", "makeModule"};
    // Vector equality is exact: a third export or the two names in the other order both fail.
    if (names != expected) {
        std::string list;
        for (const std::string& name : names) {
            list += (list.empty() ? "" : ", ") + name;
        }
        fail("exports " + std::to_string(names.size()) + " symbols (" + list +
             "), expected exactly getModuleProperties and makeModule");
    }
}

// A properties record with guard bytes after it, all set to the pattern.
struct GuardedProperties {
    ModuleProperties record;
    // Sixteen bytes right after the record; since the whole struct is filled with the pattern, any
    // write past the record shows up here.
    unsigned char guard[16];
};

// Direct calls of the entries, told to the watch like those a HostedModule makes.
PlugRecord* make(MakeModuleEntry entry, int32_t index, int32_t kind, void* handle) {
    const ObservedModuleCall call(ModuleCallObserver::Entry::kMakeModule);
    return entry(index, kind, &countingCallback, handle);
}

void closeRecord(PlugRecord* record) {
    const ObservedModuleCall call(ModuleCallObserver::Entry::kDispatcher, plugClose);
    // Every record this file makes is closed through its own dispatcher, with zero arguments
    // besides plugClose.
    record->dispatcher(record, plugClose, 0, 0, nullptr, 0.0f);
}

// Answers true only when every byte equals kPattern; a size of 0 answers true.
bool untouched(const void* bytes, size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        if (at[i] != kPattern) {
            return false;
        }
    }
    return true;
}

// Texts a new project starts with break no rule of the boundary, but they are not yet the
// module's: a note on a pass, with what packaging does about them.
void noteScaffoldPlaceholders(const ModuleTexts& texts) {
    const std::vector<std::string> found = scaffold::placeholderTexts(texts.id, texts.about);
    if (found.empty()) {
        return;
    }
    std::string note = "the module's texts still hold the scaffold's placeholders: ";
    for (size_t i = 0; i < found.size(); ++i) {
        note += (i == 0 ? "" : ", ") + found[i];
    }
    if (std::string_view(texts.id).starts_with(scaffold::kPlaceholderDomain)) {
        note += "; packaging refuses an identifier under com.example, which is nobody's domain";
    }
    note += "; give the module texts of its own (its ModuleTexts)";
    passWithNote(note);
}

void checkModuleProperties(const CheckContext& context) {
    const GetModulePropertiesEntry describe = context.session.plugin().getModuleProperties();
    context.watch.step("getModuleProperties");
    GuardedProperties filled;
    // Record and guard are both filled, so the reserved words and the guard can be tested after
    // the call.
    std::memset(&filled, kPattern, sizeof filled);
    require(describe(0, &filled.record) == 1, "getModuleProperties(0) does not answer 1");
    require(filled.record.frameworkVersion == QN_FRAMEWORK_VERSION,
            "frameworkVersion is " + std::to_string(filled.record.frameworkVersion) +
                ", expected 2230");
    require(filled.record.name != nullptr && filled.record.id != nullptr &&
                filled.record.about != nullptr,
            "name, id or about left null for index 0");
    require(filled.record.name[0] != '\0' && filled.record.id[0] != '\0',
            "empty name or identifier");
    // The two 32-bit words starting at reservedA must still hold the pattern after index 0.
    require(untouched(&filled.record.reservedA, sizeof(int32_t) * 2),
            "index 0 wrote the words it must leave alone (after about)");
    require(untouched(filled.guard, sizeof filled.guard), "index 0 wrote past the record");

    // Indices past 0, a negative one and the int32 extremes must each answer 0 and store only
    // frameworkVersion.
    for (const int32_t index : {1, 2, -1, INT_MIN, INT_MAX}) {
        std::memset(&filled, kPattern, sizeof filled);
        const int32_t answer = describe(index, &filled.record);
        const std::string which = "index " + std::to_string(index);
        require(answer == 0, which + " answers " + std::to_string(answer) + ", expected 0");
        require(filled.record.frameworkVersion == QN_FRAMEWORK_VERSION,
                which + " does not store frameworkVersion 2230");
        // Tests every byte ahead of frameworkVersion; refilling with the pattern on each pass
        // keeps one index's writes from hiding the next's.
        require(untouched(&filled.record, offsetof(ModuleProperties, frameworkVersion)),
                which + " wrote more than frameworkVersion");
        require(untouched(filled.guard, sizeof filled.guard), which + " wrote past the record");
    }
    noteScaffoldPlaceholders(context.session.texts());
}

void checkMakeModule(const CheckContext& context) {
    const MakeModuleEntry entry = context.session.plugin().makeModule();
    // The counter lives at file level, so it is reset here, then keeps counting through the
    // refused calls and the two accepted ones.
    requestsSeen = 0;
    // Pairs of index and kind: non-zero indices with kind 1, then index 0 with kinds 0, 2 and -1.
    const std::pair<int32_t, int32_t> refused[] = {{1, 1}, {-1, 1}, {INT_MIN, 1},
                                                   {0, 0}, {0, 2},  {0, -1}};
    for (const auto& [index, kind] : refused) {
        PlugRecord* record = make(entry, index, kind, nullptr);
        // A record that should not exist is closed before the check fails.
        if (record != nullptr) {
            closeRecord(record);
            fail("makeModule(" + std::to_string(index) + ", " + std::to_string(kind) +
                 ") creates an instance");
        }
    }
    require(requestsSeen == 0, "a refused makeModule called the host");
    PlugRecord* first = make(entry, 0, QN_OBJECT_KIND_MODULE, nullptr);
    PlugRecord* second = make(entry, 0, QN_OBJECT_KIND_MODULE, nullptr);
    // Taken before closing, so requests made during close are not counted against makeModule.
    const int requests = requestsSeen;
    // Both records are closed before the requirements below are tested.
    for (PlugRecord* record : {first, second}) {
        if (record != nullptr) {
            closeRecord(record);
        }
    }
    require(first != nullptr && second != nullptr, "makeModule(0, 1) answers null");
    // Two calls with the same arguments must yield distinct instances.
    require(first != second, "two makeModule calls answer the same record");
    require(requests == 0, "makeModule made " + std::to_string(requests) + " host requests");
}

void checkPlugRecord(const CheckContext& context) {
    // Its address is passed as the host handle, and the record must carry that same pointer back.
    int handle = 0;
    PlugRecord* record =
        make(context.session.plugin().makeModule(), 0, QN_OBJECT_KIND_MODULE, &handle);
    require(record != nullptr, "makeModule(0, 1) answers null");
    std::string problem;
    // Only the first problem found is kept; the chain stops at it.
    if (record->magic != QN_PLUG_MAGIC) {
        problem = "magic is not 'QNPL'";
    } else if (record->version != QN_PLUG_VERSION) {
        problem = "version is " + std::to_string(record->version) + ", expected 1";
    } else if (record->hostHandle != &handle) {
        problem = "hostHandle is not the handle given to makeModule";
    } else if (record->object == nullptr) {
        problem = "object is null";
    } else if (record->dispatcher == nullptr || record->process == nullptr ||
               record->eventHandler == nullptr) {
        problem = "an entry (dispatcher, process, eventHandler) is null";
    } else if (record->reserved16 != 0 || record->reserved32[0] != 0 ||
               record->reserved32[1] != 0 || record->reserved32[2] != 0 ||
               record->reserved32[3] != 0) {
        problem = "a reserved word is not 0";
    }
    // Calling the process entry before open must be harmless.
    if (problem.empty()) {
        // Called only when every field passed, so a null process pointer is never called.
        const ObservedModuleCall call(ModuleCallObserver::Entry::kProcess);
        record->process(record->object, 0, 16);
    }
    // Closed whether or not a problem was found, before require reports it.
    closeRecord(record);
    require(problem.empty(), problem);
}

}  // namespace

// Each entry pairs a check's name and summary with the function that runs it.
std::vector<Check> boundaryChecks() {
    return {
        {"exports", "exactly getModuleProperties and makeModule are exported", checkExports},
        {"module-properties", "getModuleProperties writes only what it may", checkModuleProperties},
        {"make-module", "makeModule refuses other indices and kinds and makes no request",
         checkMakeModule},
        {"plug-record", "the plug record's fields", checkPlugRecord},
    };
}

}  // namespace qnhost::validate
