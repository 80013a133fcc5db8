// The run button: the chosen file and the argument text go to the target in
// the execute packet; the reset-first rule is the link's and is off here.
#include <QDir>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// Starts each test with the link online, so a chosen file goes out at once. The paths under /ps2
// are never created: a run from the dialog is sent without the file being there, unlike a run
// again with F5.
class RunFileTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OnlineForRuns();
    }
};

// The path as the target is sent it: with the system's own separators,
// whichever the dialog named it with.
std::string Host(const char* file) {
    // Changes slashes to backslashes on Windows and nothing elsewhere. toStdString gives UTF-8,
    // the encoding in which the path is expected in the packet.
    return "host:" + QDir::toNativeSeparators(QString::fromUtf8(file)).toStdString();
}

// Builds the 256 bytes that follow the packet header: the strings, then zeros to the end.
// Comparing the whole block also catches leftover bytes behind the last argument.
std::vector<std::uint8_t> Block(const std::string& strings) {
    std::vector<std::uint8_t> block(strings.begin(), strings.end());
    block.resize(256, 0);
    return block;
}

TEST_F(RunFileTest, SendsThePathAndTheWordsOfTheArgumentText) {
    using namespace std::string_literals;
    // Each space in the argument text becomes one zero byte, and each of those starts a new
    // argument. " a  b" therefore gives the path, "a", an empty one and "b", which is 4. "one two"
    // has no leading space, so "one" sticks to the path and the count is 2.
    const struct {
        const char* file;
        const char* args;
        // Follows from the last extension, in any case of letters: PAD.IRX is a module, while
        // pad.irx.bak and a name without an extension go out as ELF.
        std::uint32_t code;
        std::uint32_t argc;  // the IRX packet always says 1
        // A std::string and not a C string, because the zero bytes between the arguments belong to
        // it.
        std::string after_path;
    } cases[] = {
        {"/ps2/demo.elf", "", 0xBABE0203, 1, ""s},
        {"/ps2/demo.elf", " one two", 0xBABE0203, 3, "\0one\0two"s},
        {"/ps2/demo.elf", "one two", 0xBABE0203, 2, "one\0two"s},
        {"/ps2/demo.elf", " a  b", 0xBABE0203, 4, "\0a\0\0b"s},
        {"/ps2/PAD.IRX", " x y", 0xBABE0202, 1, "\0x\0y"s},
        {"/ps2/pad.irx.bak", "", 0xBABE0203, 1, ""s},
        {"/ps2/module", "", 0xBABE0203, 1, ""s},
        {"/ps2/d\xc3\xa9mo.elf", "", 0xBABE0203, 1, ""s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + std::string("|") + c.args);
        ChooseInDialog(QString::fromUtf8(c.file), c.args);
        const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
        ASSERT_TRUE(packet.has_value());
        // 10 bytes of header and the block of 256, whatever the length of the strings.
        ASSERT_EQ(packet->size(), 266u);
        EXPECT_EQ(Be32(*packet, 0), c.code);
        // The argument count is in bytes 6 to 9, right before the strings, and counts the path as
        // the first one.
        EXPECT_EQ(Be32(*packet, 6), c.argc);
        EXPECT_EQ(std::vector<std::uint8_t>(packet->begin() + 10, packet->end()),
                  Block(Host(c.file) + c.after_path));
    }
    ASSERT_FALSE(choices->file_questions.empty());
    const FakeChoices::FileAsked& asked = choices->file_questions.front();
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.question.title, "Select Elf/IRX to run...");
    EXPECT_EQ(asked.question.filter,
              "Elf files (*.elf)|*.elf|IRX files (*.irx)|*.irx|All files (*.*)|*.*");
    EXPECT_TRUE(choices->messages.empty());
}

TEST_F(RunFileTest, CancellingTheDialogSendsNothing) {
    // Argument text is present, so the missing answer from the dialog is the only thing that stops
    // the run.
    form_args->e_args->setText(" a");
    QTest::mouseClick(Form1->but_run1, Qt::LeftButton);
    EXPECT_EQ(choices->file_questions.size(), 1u);
    EXPECT_FALSE(NextCommand(100).has_value());
    // A cancelled run must leave the link ready for the next command, not waiting for a reply to
    // one that was never sent.
    EXPECT_EQ(link().Commands().mode, kIdle);
}

TEST_F(RunFileTest, ARunTooLongForTheBlockIsRefusedWithABox) {
    // "host:" + path + arguments + terminator = 5 + 200 + 51 + 1 = 257 bytes.
    const QString path = "/" + QString(199, 'p');
    // The leading space counts as well, since it becomes the zero byte before the argument: 1 + 50
    // = 51.
    ChooseInDialog(path, " " + QString(50, 'a'));
    EXPECT_FALSE(NextCommand(100).has_value());
    ASSERT_EQ(choices->messages.size(), 1u);
    EXPECT_EQ(choices->messages[0].caption, "Quorvel");
    EXPECT_TRUE(choices->messages[0].text.contains("256 bytes"));
    // The refusal comes before the link takes up the command, so the shorter run below can follow
    // directly.
    EXPECT_EQ(link().Commands().mode, kIdle);

    // One byte less fits exactly.
    ChooseInDialog(path, " " + QString(49, 'a'));
    const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
    ASSERT_TRUE(packet.has_value());
    // The terminator is in the last byte, index 265 of the 266.
    EXPECT_EQ(packet->back(), 0);
    // The strings take 5 + 200 + 50 = 255 bytes, so their last character is at 254 in the block
    // and at 10 + 254 = 264 in the packet.
    EXPECT_EQ((*packet)[264], 'a');
}

TEST_F(RunFileTest, TheFirstRunWithResetOnIsParkedBehindAReset) {
    // The fixture leaves the reset off for the other tests; this one turns it on before anything
    // has run.
    link().ApplySettings({.reset_for_elf_irx = true});
    ChooseInDialog("/ps2/demo.elf", " go");
    const std::optional<std::vector<std::uint8_t>> reset = NextCommand();
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(Be32(*reset, 0), 0xBABE0201u);
    EXPECT_EQ(link().Commands().pending_elf, 1);
    EXPECT_EQ(link().Commands().pending_argc, 2);
    const std::vector<std::uint8_t> parked(link().Commands().pending_path.begin(),
                                           link().Commands().pending_path.end());
    // The length 3 has to be given: built from the pointer alone, the string would end at the
    // leading zero byte and be empty.
    EXPECT_EQ(parked, Block(Host("/ps2/demo.elf") + std::string("\0go", 3)));
    // With the reset on its way the window no longer shows the target as online, and the run stays
    // parked.
    EXPECT_TRUE(Form1->im_online->isHidden());
}

// quorvel FILE [ARG...]: the run waits for the link to be online, goes out
// from the event loop rather than from inside the poll step, and only once.
TEST_F(WindowsTest, TheStartFileRunsOnceTheFirstTimeTheLinkIsOnline) {
    // Set up step by step and not through RunFileTest, because the moment of going online is what
    // is tested here.
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    // With the reset on, the first packet would be the reset and not the run.
    link().ApplySettings({.reset_for_elf_irx = false});
    ConnectCommands();
    // The arguments come as a list, so the space in "a b" is part of one argument. In the argument
    // text of the window it would separate two.
    const std::optional<ArgBlock> block = BuildArgvBlock("/ps2/demo.elf", {"-v", "a b"});
    ASSERT_TRUE(block.has_value());
    Form1->RunOnceOnline(*block, "/ps2/demo.elf");
    // The loop is turned while offline to show that the run waits for the link and not merely for
    // the event loop.
    QCoreApplication::processEvents();
    EXPECT_FALSE(NextCommand(100).has_value()) << "sent before the link was online";

    // Online and offline again before the event loop came round: the run
    // waits for the next time.
    Form1->SetOnline(true);
    Form1->SetOnline(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(NextCommand(100).has_value()) << "sent while offline";

    Form1->SetOnline(true);
    // SetOnline only queues the run. Nothing may be sent before the loop turns, or the send would
    // happen in the middle of the step that found the link online.
    EXPECT_FALSE(NextCommand(50).has_value()) << "sent inside the poll step";
    QCoreApplication::processEvents();
    const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(Be32(*packet, 0), 0xBABE0203u);
    // The path, "-v" and "a b".
    EXPECT_EQ(Be32(*packet, 6), 3u);
    using namespace std::string_literals;
    EXPECT_EQ(std::vector<std::uint8_t>(packet->begin() + 10, packet->end()),
              Block("host:/ps2/demo.elf\0-v\0a b"s));

    // A second change from offline to online, with the loop turned, would bring the run out again
    // if it had been kept.
    Form1->SetOnline(false);
    Form1->SetOnline(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(NextCommand(100).has_value()) << "ran a second time";
}

TEST_F(WindowsTest, AStartModuleIsLoadedOnTheIop) {
    CreateWindowsOnLoopback();
    Form1->EnablePollTimer(false);
    link().ApplySettings({.reset_for_elf_irx = false});
    ConnectCommands();
    // Online before the run is handed over, the reverse of the test above. The run must not wait
    // for another change of state, but it still leaves from the event loop.
    Form1->SetOnline(true);
    const std::optional<ArgBlock> block = BuildArgvBlock("/ps2/PAD.IRX", {"x"});
    ASSERT_TRUE(block.has_value());
    Form1->RunOnceOnline(*block, "/ps2/PAD.IRX");
    QCoreApplication::processEvents();
    const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
    ASSERT_TRUE(packet.has_value());
    // The module code is chosen by the extension here too, as it is for a file from the dialog.
    EXPECT_EQ(Be32(*packet, 0), 0xBABE0202u);
}

}  // namespace
}  // namespace quorvel::test
