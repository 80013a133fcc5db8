// Saving the console log: exact bytes, replacing without a question, and a
// failure that changes nothing.
#include "windows_fixture.h"

namespace quorvel::test {
namespace {

class SaveLogTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateWindowsOnLoopback();
        Form1->PollTimer->stop();
    }

    void Save(const std::string& file) const {
        choices->files.push_back(QString::fromStdString(file));
        QTest::mouseClick(Form1->but_savelog1, Qt::LeftButton);
    }

    TempDir out;
};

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

TEST_F(SaveLogTest, SavesTheLinesTheLinkAddedWithoutWrapBreaks) {
    const std::string long_line(600, 'x');
    Form1->AppendLine("Executing Elf: host:/ps2/demo.elf...");
    Form1->AppendLine(long_line);
    Save(out.File("log.txt"));
    EXPECT_EQ(out.Read("log.txt"), "Executing Elf: host:/ps2/demo.elf...\r\n" + long_line + "\r\n");
}

TEST_F(SaveLogTest, ReplacesAnExistingFileWithoutAQuestion) {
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
