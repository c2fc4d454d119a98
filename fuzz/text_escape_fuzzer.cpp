// qnhost's text escapers against any bytes: what each writes is well-formed UTF-8 (checked here
// by the byte ranges of the Unicode standard's table of well-formed sequences, apart from the
// decoder they share), a terminal receives no control character, JSON no raw control and XML
// no markup it did not write as an entity.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "text/printable_text.h"
#include "text/text_escape.h"

namespace {

// Inclusive at both ends.
bool within(unsigned char byte, unsigned low, unsigned high) {
    return byte >= low && byte <= high;
}

// Length of the well-formed sequence at `at`, or 0.
size_t wellFormedLength(std::string_view text, size_t at) {
    // Past the end of the view it yields 0x00, which is outside every continuation range, so a
    // sequence cut off by the end fails instead of reading beyond the view.
    const auto b = [&](size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x00;
    };
    const unsigned char lead = b(0);
    if (lead <= 0x7F) {
        return 1;
    }
    // Leads C0 and C1 could only start overlong forms of ASCII. They fall through, with stray
    // continuation bytes 80..BF and leads F5..FF, to the final 0.
    if (within(lead, 0xC2, 0xDF)) {
        return within(b(1), 0x80, 0xBF) ? 2 : 0;
    }
    // Four leads narrow the second byte. E0 needs A0..BF, which excludes overlong forms; ED needs
    // 80..9F, which excludes surrogates; F0 needs 90..BF; F4 needs 80..8F, staying at or below
    // U+10FFFF. For example, ED A0 80 fails because A0 is above 9F.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead == 0xE0) {
        low = 0xA0;
    } else if (lead == 0xED) {
        high = 0x9F;
    } else if (lead == 0xF0) {
        low = 0x90;
    } else if (lead == 0xF4) {
        high = 0x8F;
    }
    if (within(lead, 0xE0, 0xEF)) {
        return within(b(1), low, high) && within(b(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (within(lead, 0xF0, 0xF4)) {
        return within(b(1), low, high) && within(b(2), 0x80, 0xBF) && within(b(3), 0x80, 0xBF) ? 4
                                                                                               : 0;
    }
    return 0;
}

bool wellFormed(std::string_view text) {
    // Steps by each sequence's length; one bad sequence fails the whole text, and empty text
    // passes.
    for (size_t at = 0; at < text.size();) {
        const size_t length = wellFormedLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

bool hasRawControl(std::string_view text, bool allowTabAndReturn) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool allowed = allowTabAndReturn && (byte == '\t' || byte == '\r');
        // C0 controls (tab and carriage return only when allowed) and DEL; every call here passes
        // false.
        if ((byte < 0x20 && !allowed) || byte == 0x7F) {
            return true;
        }
        // C1 controls: U+0080 to U+009F, two bytes starting with C2.
        if (byte == 0xC2 && i + 1 < text.size() &&
            within(static_cast<unsigned char>(text[i + 1]), 0x80, 0x9F)) {
            return true;
        }
    }
    return false;
}

// An '&' passes only where one of the six entities begins; substr clips at the end, so a trailing
// "&am" fails. Both quote characters also count as markup.
bool entitiesOnly(std::string_view xml) {
    static constexpr std::string_view kEntities[] = {"&amp;",  "&lt;",   "&gt;",
                                                     "&quot;", "&apos;", "&#10;"};
    for (size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '<' || xml[i] == '>' || xml[i] == '"' || xml[i] == '\'') {
            return false;
        }
        if (xml[i] == '&') {
            bool known = false;
            for (const std::string_view entity : kEntities) {
                known = known || xml.substr(i, entity.size()) == entity;
            }
            if (!known) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string terminal = qnhost::printableText(text);
    qnfuzz::check(wellFormed(terminal), "printableText writes well-formed UTF-8");
    qnfuzz::check(!hasRawControl(terminal, false), "printableText writes no control character");
    // Only text that is already well-formed and free of controls must come back unchanged.
    if (wellFormed(text) && !hasRawControl(text, false)) {
        qnfuzz::check(terminal == text, "printableText keeps safe text as it is");
    }

    const std::string json = qnhost::jsonString(text);
    qnfuzz::check(wellFormed(json), "jsonString writes well-formed UTF-8");
    // Even empty input must give the two quotes.
    qnfuzz::check(json.size() >= 2 && json.front() == '"' && json.back() == '"',
                  "jsonString writes one quoted literal");
    for (const char c : json) {
        // Bytes of multibyte UTF-8 are all at least 0x80, so only raw C0 controls fail here.
        qnfuzz::check(static_cast<unsigned char>(c) >= 0x20, "jsonString writes no raw control");
    }

    const std::string xml = qnhost::xmlText(text);
    qnfuzz::check(wellFormed(xml), "xmlText writes well-formed UTF-8");
    qnfuzz::check(entitiesOnly(xml), "xmlText writes markup only as entities");

    // shellWord is held only to well-formed output here.
    qnfuzz::check(wellFormed(qnhost::shellWord(text)), "shellWord writes well-formed UTF-8");
    return 0;
}
