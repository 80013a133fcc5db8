// Escape sequences in the target's text: colours taken, everything else
// hidden, and a sequence cut between two datagrams still understood.
#include "core/console_escapes.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::string Shown(const std::vector<StyledRun>& runs) {
    std::string text;
    for (const StyledRun& run : runs) {
        text += run.text;
    }
    return text;
}

TEST(ConsoleEscapesTest, HidesEverySequence) {
    const struct {
        const char* bytes;
        const char* shown;
    } cases[] = {
        {"plain \t text\r\n caf\xc3\xa9", "plain \t text\r\n caf\xc3\xa9"},
        {"\x1b[31mred\x1b[0m", "red"},
        {"a\x1b[2Jb", "ab"},    // erase screen
        {"a\x1b[?25lb", "ab"},  // private: hide the cursor
        {"a\x1b[1;1Hb", "ab"},  // cursor position
        {"a\x1b]0;title\x07"
         "b",
         "ab"},                                                    // window title, ended by BEL
        {"a\x1b]2;title\x1b\\b", "ab"},                            // ... by ESC backslash
        {"a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},                        // device control string
        {"a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},  // a link between two
        {"\x1b]0;title\x1b[1mz", "z"},  // a string cut by another sequence ends there
        {"a\x1b(Bb", "ab"},             // character set: ESC, middle, final
        {"a\x1b"
         "7b\x1b"
         "8",
         "ab"},  // save and restore the cursor
        {"a\x1b[31\x18"
         "b",
         "ab"},                      // CAN cancels the sequence
        {"a\x1b[1\x1b[32mb", "ab"},  // a new ESC begins a new sequence
        {"caf\xc3\xa9 \x1b[1m\xe2\x86\x92", "caf\xc3\xa9 \xe2\x86\x92"},
        {"a\x1b\xc3\xa9", "a\xc3\xa9"},     // ESC before text that is no sequence
        {"a\x1b[3\xc3\xa9", "a\xc3\xa9"},   // ... and CSI
        {"one\x1b[3\n1mtwo", "one\ntwo"},   // a line feed inside is kept
        {"one\x1b]0;ti\ntwo", "one\ntwo"},  // and ends a string sequence
        {"tab\x1b[3\t1mbed", "tab\tbed"},   // a control in the middle is carried out
        {"a\x1b\r(Bb", "a\rb"},             // ... right after the ESC too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(StripEscapes(c.bytes), c.shown);
        ConsoleEscapes escapes;
        EXPECT_EQ(Shown(escapes.Runs(c.bytes)), c.shown);
        // Cut anywhere across two datagrams, the same comes out.
        const std::string_view bytes = c.bytes;
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            ConsoleEscapes parts;
            const std::string first = parts.Strip(bytes.substr(0, cut));
            EXPECT_EQ(first + parts.Strip(bytes.substr(cut)), c.shown) << cut;
        }
    }
}

// Every way of cutting a coloured text in two gives the same text and the
// same colours as the whole.
TEST(ConsoleEscapesTest, ASequenceCutBetweenPiecesIsStillOne) {
    const std::string whole = "a\x1b[1;91mred\x1b]0;t\x07\x1b[0mb\x1b[44mc";
    ConsoleEscapes reference;
    const std::vector<StyledRun> expected = reference.Runs(whole);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        ConsoleEscapes escapes;
        std::vector<StyledRun> runs = escapes.Runs(whole.substr(0, cut));
        for (StyledRun& run : escapes.Runs(whole.substr(cut))) {
            if (!runs.empty() && runs.back().style == run.style) {
                runs.back().text += run.text;
            } else {
                runs.push_back(run);
            }
        }
        ASSERT_EQ(runs.size(), expected.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, expected[i].text);
            EXPECT_EQ(runs[i].style, expected[i].style);
        }
        ConsoleEscapes stripper;
        const std::string first = stripper.Strip(whole.substr(0, cut));
        EXPECT_EQ(first + stripper.Strip(whole.substr(cut)), "aredbc");
    }
}

TEST(ConsoleEscapesTest, SgrSetsColoursAndWeight) {
    using S = TextStyle;
    const struct {
        const char* sequence;
        TextStyle style;
    } cases[] = {
        {"\x1b[31m", S{1, -1, false}},
        {"\x1b[1;32m", S{2, -1, true}},
        {"\x1b[93m", S{11, -1, false}},  // bright
        {"\x1b[44m", S{-1, 4, false}},
        {"\x1b[104m", S{-1, 12, false}},
        {"\x1b[31;1m\x1b[0m", S{}},  // reset
        {"\x1b[31;1m\x1b[m", S{}},   // empty means reset
        {"\x1b[1;31m\x1b[22m", S{1, -1, false}},
        {"\x1b[31;44m\x1b[39m", S{-1, 4, false}},
        {"\x1b[31;44m\x1b[49m", S{1, -1, false}},
        {"\x1b[38;5;9m", S{9, -1, false}},  // the 16 colours of the 256
        {"\x1b[31m\x1b[38;5;200m", S{1, -1, false}},
        {"\x1b[38;2;1;2;3;1m", S{-1, -1, true}},  // true colour is skipped whole
        {"\x1b[?31m", S{}},                       // private: no SGR
        {"\x1b[31;;1m", S{-1, -1, true}},         // an empty parameter is 0, a reset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence + 1);
        ConsoleEscapes escapes;
        escapes.Strip(c.sequence);
        EXPECT_EQ(escapes.style(), c.style);
    }
}

TEST(ConsoleEscapesTest, RunsFollowTheStyle) {
    ConsoleEscapes escapes;
    const std::vector<StyledRun> runs =
        escapes.Runs("plain \x1b[31mred\x1b[1m bold\x1b[0m\x1b[0m end");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "plain ");
    EXPECT_EQ(runs[0].style, TextStyle{});
    EXPECT_EQ(runs[1].text, "red");
    EXPECT_EQ(runs[1].style, (TextStyle{1, -1, false}));
    EXPECT_EQ(runs[2].text, " bold");
    EXPECT_EQ(runs[2].style, (TextStyle{1, -1, true}));
    EXPECT_EQ(runs[3].text, " end");
    // The style carries on into the next piece, as on a terminal.
    escapes.Strip("\x1b[32m");
    const std::vector<StyledRun> next = escapes.Runs("green");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].style.foreground, 2);
    escapes.Reset();
    EXPECT_EQ(escapes.style(), TextStyle{});
}

// A sequence that never ends gives up after a bound, so the text after it
// shows again, and the next sequence is read as usual.
TEST(ConsoleEscapesTest, AnEndlessSequenceIsGivenUp) {
    ConsoleEscapes escapes;
    // 10003 bytes follow the ESC; the first 4096 are taken as the title.
    EXPECT_EQ(escapes.Strip("a\x1b]0;" + std::string(10000, 't')).size(), 1u + 10003 - 4096);
    EXPECT_EQ(escapes.Strip("b"), "b");
    // A stray ESC [ before numbers: only the first 4096 bytes go.
    ConsoleEscapes digits;
    EXPECT_EQ(digits.Strip("\x1b[" + std::string(10000, '9') + "mx"),
              std::string(10001 - 4096, '9') + "mx");
    EXPECT_EQ(digits.Strip("\x1b[0mnext"), "next");
    EXPECT_EQ(digits.style(), TextStyle{});
}

}  // namespace
}  // namespace quorvel
