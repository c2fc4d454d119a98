// The words of a reproduce: line for Windows' command prompt. The expected words follow the
// rules by which a Windows program splits its command line: inside double quotes everything is
// literal, except that 2n backslashes before a quote stand for n, and 2n+1 for n and the quote.
#include <gtest/gtest.h>

#include <string>

#include "validate/text_escape.h"

namespace {

struct WordCase {
    std::string text;
    std::string word;
};

TEST(CommandPromptWord, QuotesWhatTheCommandPromptOrTheProgramWouldSplitOrChange) {
    const WordCase cases[] = {
        {R"(C:\qn\qnhost.exe)", R"(C:\qn\qnhost.exe)"},  // plain: as it is
        {"--seed", "--seed"},
        {"^process-run$", R"("^process-run$")"},                      // ^ is cmd's escape
        {R"(C:\My Plugins\X.dll)", R"("C:\My Plugins\X.dll")"},       // a space splits
        {"a&b", R"("a&b")"},                                          // & ends a command
        {"", R"("")"},                                                // an empty word stays one
        {R"(C:\folder with space\)", R"("C:\folder with space\\")"},  // before the closing quote
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"("a\\\"b")"},    // a backslash, then a quote
        {R"(a\\b c)", R"("a\\b c")"},  // no quote follows: literal
    };
    for (const WordCase& test : cases) {
        EXPECT_EQ(qnhost::validate::commandPromptWord(test.text), test.word) << test.text;
    }
}

}  // namespace
