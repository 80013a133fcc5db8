// Saving the console log: exact bytes, replacing without a question, and a
// failure that changes nothing.
#include <QTextBlock>
#include <QTextCursor>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// Fills the console, presses the save button with a scripted file name and reads the file back as
// raw bytes. Text gets into the console in two ways: set or typed directly, or appended through
// the link's and the window's line functions, which also have to remember the bytes a line came
// with. The tests therefore compare shown text and saved bytes separately. Polling is off, so that
// the link adds no lines of its own between filling and saving.
class SaveLogTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateWindowsOnLoopback();
        Form1->EnablePollTimer(false);
    }

    // The name has to be queued before the click, since the dialog is answered while the click is
    // handled. The callers read the file as soon as this returns.
    void Save(const std::string& file) const {
        choices->files.push_back(QString::fromStdString(file));
        QTest::mouseClick(Form1->but_savelog1, Qt::LeftButton);
    }

    TempDir out;
};

// Line feeds separate lines in the console but end them in the file, so "one" gains a CR LF and an
// empty console gives an empty file. Saving must also leave the console text as it was.
TEST_F(SaveLogTest, WritesEveryLineEndedByCrLf) {
    const struct {
        const char* console;
        const char* file;
    } cases[] = {
        {"", ""},
        {"one", "one\r\n"},
        {"one\ntwo", "one\r\ntwo\r\n"},
        {"one\n\nthree", "one\r\n\r\nthree\r\n"},
        {"typed\n", "typed\r\n"},  // an empty last line is no line
        {"caf\xc3\xa9 \xe2\x86\x92", "caf\xc3\xa9 \xe2\x86\x92\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console);
        Form1->m_output->setPlainText(QString::fromUtf8(c.console));
        Save(out.File("log.txt"));
        EXPECT_EQ(out.Read("log.txt"), c.file);
        EXPECT_EQ(Form1->m_output->toPlainText(), QString::fromUtf8(c.console));
    }
    const FakeChoices::FileAsked& asked = choices->file_questions.back();
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.question.title, "Choose a filename for log file...");
    EXPECT_EQ(asked.question.filter, "Text files(*.txt)|*.txt|All files (*.*)|*.*");
    EXPECT_EQ(asked.question.default_ext, ".txt");
}

// 600 characters are more than a console row is likely to show, but a break made for display is
// not a line end. The file must hold the long line in one piece.
TEST_F(SaveLogTest, SavesTheLinesTheLinkAddedWithoutWrapBreaks) {
    const std::string long_line(600, 'x');
    Form1->AppendLine("Executing Elf: host:/ps2/demo.elf...");
    Form1->AppendLine(long_line);
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "Executing Elf: host:/ps2/demo.elf...\r\n" + long_line + "\r\n");
}

// Each line as the target and the program wrote it: bytes that are not
// UTF-8 show one character per byte and are saved unchanged.
TEST_F(SaveLogTest, LinesKeepTheirBytes) {
    // The first two cases look the same on screen but save as different bytes, E9 and C3 A9, so
    // the file can't be rebuilt from the shown text alone. A carriage return inside a line is
    // shown as a break yet saved as itself, followed by the usual CR LF. An appended empty line
    // saves as CR LF, whereas an empty console saves nothing.
    const struct {
        std::string bytes;
        QString shown;
        std::string saved;
    } cases[] = {
        {"caf\xE9", QString::fromUtf8("caf\xC3\xA9"), "caf\xE9\r\n"},
        {"caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9"), "caf\xC3\xA9\r\n"},
        {"\xC0\xAF overlong", QString::fromLatin1("\xC0\xAF overlong"), "\xC0\xAF overlong\r\n"},
        {"\xEF\xBB\xBF"
         "bom",
         QChar(0xFEFF) + QString("bom"),
         "\xEF\xBB\xBF"
         "bom\r\n"},
        {"\xFF\xFE\x01", QString::fromLatin1("\xFF\xFE\x01"), "\xFF\xFE\x01\r\n"},
        {"two\nlines", "two\nlines", "two\r\nlines\r\n"},
        {"cr\r", "cr\n", "cr\r\r\n"},
        {"", "", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        // Each case needs an empty console, or lines of earlier cases would appear in both the
        // shown text and the file.
        Form1->m_output->clear();
        Form1->AppendLine(c.bytes);
        EXPECT_EQ(Form1->m_output->toPlainText(), c.shown);
        Save(out.File("log.txt"));
        EXPECT_EQ(out.Read("log.txt"), c.saved);
    }
}

// Typed or changed text is saved as UTF-8; a line that came one byte per
// character stays so while it still fits.
TEST_F(SaveLogTest, TypedTextIsSavedAsUtf8) {
    Form1->AppendLine("caf\xE9");
    Form1->AppendLine("arrived");
    // This cursor stays behind the "!" it inserts, so the arrow added further down lands on the
    // same first line.
    QTextCursor cursor(Form1->m_output->document()->firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QString::fromUtf8("!"));
    QTextCursor end(Form1->m_output->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8("\n\xE2\x86\x92 typed"));
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "caf\xE9!\r\narrived\r\n\xE2\x86\x92 typed\r\n");

    // "!" still fits in one byte, so the line kept its E9. The arrow, U+2192, does not, and the
    // whole line changes to UTF-8: the earlier E9 is now saved as C3 A9. The other two lines stay
    // as they were.
    cursor.insertText(QString::fromUtf8("\xE2\x86\x92"));
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "caf\xC3\xA9!\xE2\x86\x92\r\narrived\r\n\xE2\x86\x92 typed\r\n");
}

// A console holding one empty line has the same text as one holding nothing. The second append
// must start a new line and not fill the first.
TEST_F(SaveLogTest, AnEmptyFirstLineIsALine) {
    Form1->AppendLine("");
    Form1->AppendLine("second");
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "\r\nsecond\r\n");
}

// The program's error texts end in a line feed of their own.
TEST_F(SaveLogTest, ErrorLinesEndingInALineFeedAddNoEmptyLine) {
    // The text's own line feed ends the line and must not open another, or a blank line would
    // stand before "next" on screen and in the file.
    Form1->link->AppendLog("[ERROR] Error sending all data. (-1)\n");
    Form1->AppendLine("next");
    EXPECT_EQ(Form1->m_output->toPlainText(), "[ERROR] Error sending all data. (-1)\nnext");
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "[ERROR] Error sending all data. (-1)\r\nnext\r\n");
}

TEST_F(SaveLogTest, ReplacesAnExistingFileWithoutAQuestion) {
    // The old content is far longer than the new 5 bytes, so a write that didn't cut the file
    // would leave a tail of 'o'.
    out.Write("log.txt", std::string(1000, 'o'));
    Form1->AppendLine("new");
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "new\r\n");
    EXPECT_TRUE(choices->questions.empty());
}

TEST_F(SaveLogTest, CancellingWritesNothing) {
    Form1->AppendLine("kept");
    QTest::mouseClick(Form1->but_savelog1, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(out.File("log.txt")));
    EXPECT_EQ(Form1->m_output->toPlainText(), "kept");
}

// A failed save is reported through the exceptions list with the path in its text, and the console
// keeps its content. The second failure adds one more report, which brings the count to 2.
TEST_F(SaveLogTest, AFileThatCannotBeWrittenIsReportedAndNothingChanges) {
    Form1->AppendLine("kept");
    Save(out.File("missing-folder/log.txt"));
    ASSERT_EQ(choices->exceptions.size(), 1u);
    EXPECT_TRUE(choices->exceptions[0].startsWith("Cannot create file"))
        << choices->exceptions[0].toStdString();
    EXPECT_TRUE(choices->exceptions[0].contains("missing-folder/log.txt"));
    EXPECT_EQ(Form1->m_output->toPlainText(), "kept");

    // A folder where the file should be: the folder stays as it was.
    std::filesystem::create_directories(out.File("taken"));
    Save(out.File("taken"));
    EXPECT_EQ(choices->exceptions.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(out.File("taken")));
}

}  // namespace
}  // namespace quorvel::test
