// Text from modules and file names as qnhost shows it: on a terminal, in JSON, in XML and as a
// shell word. Every escaper walks the same UTF-8 decoder, so the tables share their byte cases:
// well-formed text passes whole, and each ill-formed byte (stray continuation, overlong form,
// surrogate, beyond U+10FFFF, truncated sequence) is escaped on its own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/lines.h"
#include "text/printable_text.h"
#include "text/text_escape.h"
#include "text/utf8.h"

namespace {

struct Case {
    std::string input;
    std::string terminal;  // printableText
    std::string json;      // jsonString, without its quotes
    std::string xml;       // xmlText
};

const std::vector<Case> kCases{
    {"plain", "plain", "plain", "plain"},
    {"", "", "", ""},
    // Two-, three- and four-byte sequences pass whole.
    {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9",
     "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9",
     "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9",
     "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9"},
    // Terminal controls: ESC, tab, line feed, carriage return, DEL, and a C1 control (U+009B,
    // the one-byte control sequence introducer) escaped byte by byte.
    {"\x1b[2J", "\\x1b[2J", "\\u001b[2J", "\\x1b[2J"},
    {"a\tb\nc\rd", "a\\tb\\nc\\rd", "a\\tb\\nc\\u000dd", "a\tb&#10;c\rd"},
    {"\x7f", "\\x7f", "\\u007f", "\x7f"},
    {"\xc2\x9b", "\\xc2\\x9b", "\xc2\x9b", "\xc2\x9b"},
    // Ill-formed: a stray continuation byte, an overlong '/', an encoded surrogate, a value
    // beyond U+10FFFF, a truncated three-byte sequence, a byte that never starts one.
    {"\x80", "\\x80", "\\\\x80", "\\x80"},
    {"\xc0\xaf", "\\xc0\\xaf", "\\\\xc0\\\\xaf", "\\xc0\\xaf"},
    {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\\\xed\\\\xa0\\\\x80", "\\xed\\xa0\\x80"},
    {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\\\xf4\\\\x90\\\\x80\\\\x80",
     "\\xf4\\x90\\x80\\x80"},
    {"\xe2\x82", "\\xe2\\x82", "\\\\xe2\\\\x82", "\\xe2\\x82"},
    {"\xff"
     "a",
     "\\xffa", "\\\\xffa", "\\xffa"},
    // Markup and quoting.
    {"<a href=\"x\">&'</a>", "<a href=\"x\">&'</a>", "<a href=\\\"x\\\">&'</a>",
     "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
    {"back\\slash", "back\\slash", "back\\\\slash", "back\\slash"},
};

TEST(TextEscape, EveryEscaperOnTheSameBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(qnhost::printableText(c.input));
        EXPECT_EQ(qnhost::printableText(c.input), c.terminal);
        EXPECT_EQ(qnhost::quotedText(c.input), "\"" + c.terminal + "\"");
        EXPECT_EQ(qnhost::jsonString(c.input), "\"" + c.json + "\"");
        EXPECT_EQ(qnhost::xmlText(c.input), c.xml);
    }
}

TEST(TextEscape, ShellWords) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain/path-1.so", "plain/path-1.so"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'"},
        {"a\nb", "$'a\\x0ab'"},
        {"\xff'\\", "$'\\xff\\'\\\\'"},
    };
    for (const auto& [input, word] : cases) {
        EXPECT_EQ(qnhost::shellWord(input), word) << qnhost::printableText(input);
    }
}

// A Windows program splits its command line so: inside double quotes everything is literal,
// except that 2n backslashes before a quote stand for n, and 2n+1 for n and the quote.
TEST(TextEscape, CommandPromptWords) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(C:\qn\qnhost.exe)", R"(C:\qn\qnhost.exe)"},  // plain: as it is
        {"--seed", "--seed"},
        {"^process-run$", R"("^process-run$")"},  // ^ is cmd's escape
        {R"(C:\My Plugins\X.dll)", R"("C:\My Plugins\X.dll")"},
        {"a&b", R"("a&b")"},  // & ends a command
        {"", R"("")"},
        {R"(C:\folder with space\)", R"("C:\folder with space\\")"},  // before the closing quote
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"("a\\\"b")"},    // a backslash, then a quote
        {R"(a\\b c)", R"("a\\b c")"},  // no quote follows: literal
    };
    for (const auto& [input, word] : cases) {
        EXPECT_EQ(qnhost::commandPromptWord(input), word) << input;
    }
}

// splitLines drops the empty piece after a final break, which reports want; splitAtLineBreaks
// keeps every piece, so that a text shown line by line keeps its final break.
TEST(Lines, SplitWithAndWithoutTheLastEmptyPiece) {
    struct Split {
        std::string text;
        std::vector<std::string> lines;
        std::vector<std::string_view> pieces;
    };
    const std::vector<Split> splits{
        {"", {}, {""}},
        {"one", {"one"}, {"one"}},
        {"one\ntwo", {"one", "two"}, {"one", "two"}},
        {"one\n", {"one"}, {"one", ""}},
        {"\n\n", {"", ""}, {"", "", ""}},
        {"\none\n\ntwo", {"", "one", "", "two"}, {"", "one", "", "two"}},
        // Only a line feed breaks a line; a carriage return stays in it.
        {"one\r\ntwo\r", {"one\r", "two\r"}, {"one\r", "two\r"}},
    };
    for (const Split& split : splits) {
        SCOPED_TRACE(qnhost::printableText(split.text));
        EXPECT_EQ(qnhost::splitLines(split.text), split.lines);
        EXPECT_EQ(qnhost::splitAtLineBreaks(split.text), split.pieces);
    }
}

TEST(Utf8, DecodesOneCodePointAndMovesPastIt) {
    struct Step {
        std::string text;
        std::optional<char32_t> value;
        size_t next;
    };
    const std::vector<Step> steps{
        {"A", U'A', 1},
        {"\xc3\xa9", U'\u00e9', 2},
        {"\xef\xbf\xbd", U'\ufffd', 3},
        {"\xf0\x90\x80\x80", U'\U00010000', 4},
        {"\xf4\x8f\xbf\xbf", U'\U0010ffff', 4},
        {"\xe0\x80\x80", std::nullopt, 1},  // overlong NUL
        {"\xc3", std::nullopt, 1},          // truncated at the end of the text
        {"\xc3"
         "A",
         std::nullopt, 1},  // a lead byte without its continuation
    };
    for (const Step& step : steps) {
        size_t at = 0;
        EXPECT_EQ(qnhost::decodeUtf8(step.text, at), step.value)
            << qnhost::printableText(step.text);
        EXPECT_EQ(at, step.next) << qnhost::printableText(step.text);
    }
}

}  // namespace
