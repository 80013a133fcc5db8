// Saving the console log: exact bytes, replacing without a question, and a
// failure that changes nothing.
#include <QTextBlock>
#include <QTextCursor>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// Lines are put into the console directly and saved through the button, and the file is read back
// as raw bytes. No command connection is made, as neither step needs a target.
class SaveLogTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateWindowsOnLoopback();
        Form1->EnablePollTimer(false);
    }

    // The answer is queued before the click, because the dialog asks while the click is being
    // handled. The file name is passed on as given.
    void Save(const std::string& file) const {
        choices->files.push_back(QString::fromStdString(file));
        QTest::mouseClick(Form1->but_savelog1, Qt::LeftButton);
    }

    TempDir out;
};

TEST_F(SaveLogTest, WritesEveryLineEndedByCrLf) {
    // An empty log gives an empty file, not a lone line end. A line feed inside one output splits
    // it, so "one\n\nthree" is saved as three lines, the middle one empty.
    const struct {
        std::vector<std::string> lines;
        const char* file;
    } cases[] = {
        {{}, ""},
        {{"one"}, "one\r\n"},
        {{"one", "two"}, "one\r\ntwo\r\n"},
        {{"one\n\nthree"}, "one\r\n\r\nthree\r\n"},
        {{"caf\xc3\xa9 \xe2\x86\x92"}, "caf\xc3\xa9 \xe2\x86\x92\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The window is shared by all cases, so the lines of the case before have to go first.
        Form1->m_output->ClearLines();
        for (const std::string& line : c.lines) {
            Form1->AppendOutput(line);
        }
        const QString shown = Form1->m_output->toPlainText();
        Save(out.File("log.txt"));
        // Each case writes to the same file, so a rest of the longer text before it would show up
        // here.
        EXPECT_EQ(out.Read("log.txt"), c.file);
        EXPECT_EQ(Form1->m_output->toPlainText(), shown);
    }
    const FakeChoices::FileAsked& asked = choices->file_questions.back();
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.question.title, "Choose a filename for log file...");
    EXPECT_EQ(asked.question.filter,
              "Text files(*.txt)|*.txt|Text files with the colour escapes (*.txt)|*.txt|All "
              "files (*.*)|*.*");
    EXPECT_EQ(asked.question.default_ext, ".txt");
}

TEST_F(SaveLogTest, SavesTheLinesTheLinkAddedWithoutWrapBreaks) {
    // Far wider than the window, so the console has to wrap it. The breaks are only on the screen
    // and must not reach the file.
    const std::string long_line(600, 'x');
    Form1->AppendLine("Executing Elf: host:/ps2/demo.elf...");
    Form1->AppendLine(long_line);
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "Executing Elf: host:/ps2/demo.elf...\r\n" + long_line + "\r\n");
}

// Each line as the target and the program wrote it: bytes that are not
// UTF-8 show one character per byte and are saved unchanged.
TEST_F(SaveLogTest, LinesKeepTheirBytes) {
    // The first two cases look the same on the screen but differ in their bytes: a lone E9 is not
    // valid UTF-8 and shows as one character, while C3 A9 is valid and shows as the same one. The
    // text shown therefore cannot tell what to save; the bytes have to be kept beside it.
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
        // A carriage return goes back to the line's start, as on a terminal.
        {"cr\r", "cr", "cr\r\r\n"},
        {"cr lf\r\nnext", "cr lf\nnext", "cr lf\r\r\nnext\r\n"},
        {"50%\r60%", "60%", "50%\r60%\r\n"},
        {"", "", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        Form1->m_output->clear();
        Form1->AppendLine(c.bytes);
        // What a carriage return overwrites is gone from the screen only: "50%\r60%" shows "60%"
        // and is saved whole.
        EXPECT_EQ(Form1->m_output->toPlainText(), c.shown);
        Save(out.File("log.txt"));
        // The line end is added after whatever the line holds, so "cr\r" ends in two carriage
        // returns and a line feed.
        EXPECT_EQ(out.Read("log.txt"), c.saved);
    }
}

TEST_F(SaveLogTest, AnEmptyFirstLineIsALine) {
    // An empty console and one with a single empty line look alike, yet the second must count as a
    // line and be saved with its line end.
    Form1->AppendLine("");
    Form1->AppendLine("second");
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "\r\nsecond\r\n");
}

// The program's error texts end in a line feed of their own.
TEST_F(SaveLogTest, ErrorLinesEndingInALineFeedAddNoEmptyLine) {
    // Goes in through the link, the way its own errors do. The final line feed closes the line and
    // does not open another, so "next" follows directly.
    Form1->link->AppendLog("[ERROR] Error sending all data. (-1)\n");
    Form1->AppendLine("next");
    EXPECT_EQ(Form1->m_output->toPlainText(), "[ERROR] Error sending all data. (-1)\nnext");
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "[ERROR] Error sending all data. (-1)\r\nnext\r\n");
}

TEST_F(SaveLogTest, ReplacesAnExistingFileWithoutAQuestion) {
    // Much longer than the 5 bytes that replace it, so a file that was overwritten but not cut
    // would keep a tail of it.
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

TEST_F(SaveLogTest, AFileThatCannotBeWrittenIsReportedAndNothingChanges) {
    Form1->AppendLine("kept");
    // The folder does not exist, and saving must report that and not create it.
    Save(out.File("missing-folder/log.txt"));
    // Stops the test on a mismatch, since the lines below read the first entry.
    ASSERT_EQ(choices->exceptions.size(), 1u);
    EXPECT_TRUE(choices->exceptions[0].startsWith("Cannot create file"))
        << choices->exceptions[0].toStdString();
    EXPECT_TRUE(choices->exceptions[0].contains("missing-folder/log.txt"));
    EXPECT_EQ(Form1->m_output->toPlainText(), "kept");

    // A folder where the file should be: the folder stays as it was.
    std::filesystem::create_directories(out.File("taken"));
    Save(out.File("taken"));
    // The count includes the failure above, so this save has added exactly one.
    EXPECT_EQ(choices->exceptions.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(out.File("taken")));
}

}  // namespace
}  // namespace quorvel::test
