// The dump windows order dumps through the shared save dialog; the argument
// window only keeps its text. And no window cuts off any of its texts.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>

#include "windows_fixture.h"

namespace quorvel::test {
namespace {

// Orders memory and register dumps from their windows and decodes the packets that arrive on the
// command channel. Both kinds end in a 256-byte path field; before it stand an address and a size
// for memory, or one set number for registers. A dump window hides itself once its button is
// pressed, whether or not a file was chosen, so tests that use one again show it first. The
// remaining tests check that the argument text outlasts its window and that labels and buttons
// have room for their texts.
class SmallWindowsTest : public WindowsTest {
  protected:
    void SetUp() override {
        WindowsTest::SetUp();
        CreateWindowsOnLoopback();
        Form1->EnablePollTimer(false);
        ConnectCommands();
    }

    // Takes everything from the given offset to the end, which works because the path is the last
    // field of both dump packets. The padding is kept, so a comparison also covers the bytes after
    // the name.
    static std::string PathField(const std::vector<std::uint8_t>& packet, std::size_t at) {
        return std::string(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.end());
    }

    // Cuts before it pads: a path of 256 bytes or more fills the field and leaves no terminating
    // zero.
    static std::string Padded(const std::string& path) {
        std::string field = path.substr(0, 256);
        field.resize(256, '\0');
        return field;
    }
};

// The fields keep their initial texts here. The packet is 14 bytes of header plus the 256-byte
// path, 270 in all. The size goes out as 0x1000 and the log line gives it in decimal, 4096.
TEST_F(SmallWindowsTest, MemoryDumpReadsBothFieldsAsHexadecimal) {
    form_dumpmem->show();
    choices->files.push_back("/dumps/mem.bin");
    QTest::mouseClick(form_dumpmem->Button1, Qt::LeftButton);

    const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
    ASSERT_TRUE(packet.has_value());
    ASSERT_EQ(packet->size(), 270u);
    EXPECT_EQ(Be32(*packet, 0), 0xBABE0207u);
    EXPECT_EQ(Be32(*packet, 6), 0x100000u);
    EXPECT_EQ(Be32(*packet, 10), 0x1000u);
    EXPECT_EQ(PathField(*packet, 14), Padded("host:/dumps/mem.bin"));
    EXPECT_TRUE(form_dumpmem->isHidden());
    EXPECT_TRUE(Form1->m_output->toPlainText().endsWith(
        "...dumping 4096 bytes of memory from address 0x100000 to file: host:/dumps/mem.bin"));

    const FakeChoices::FileAsked& asked = choices->file_questions.back();
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.question.title, "Choose filename for memory dump...");
    EXPECT_EQ(asked.question.filter, "All files (*.*)|*.*");
    EXPECT_EQ(asked.question.default_ext, "");
}

// Bad input is sent, not refused. Of the nine digits in 0xFFFFFFFF1 the low 32 bits remain,
// 0xFFFFFFF1, and "zz" reads as 0. The path with "host:" is 306 bytes, so its last 50 are lost and
// no zero ends the field. No message box appears, unlike for a run that is too long.
TEST_F(SmallWindowsTest, ADumpPathLongerThanItsFieldIsSentCut) {
    const std::string path = "/" + std::string(300, 'd');
    form_dumpmem->edit_startAddr->setText("0xFFFFFFFF1");
    form_dumpmem->edit_sizeBytes->setText("zz");
    choices->files.push_back(QString::fromStdString(path));
    QTest::mouseClick(form_dumpmem->Button1, Qt::LeftButton);

    const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(Be32(*packet, 6), 0xFFFFFFF1u);
    EXPECT_EQ(Be32(*packet, 10), 0u);
    EXPECT_EQ(PathField(*packet, 14), Padded("host:" + path));
    EXPECT_TRUE(choices->messages.empty());
}

TEST_F(SmallWindowsTest, CancellingOrClosingADumpWindowSendsNothing) {
    for (QWidget* window : std::initializer_list<QWidget*>{form_dumpmem, form_dumpregs}) {
        window->show();
        // No file is queued, so the save dialog counts as cancelled; the window must close all the
        // same.
        QTest::mouseClick(window->findChild<QAbstractButton*>("Button1"), Qt::LeftButton);
        EXPECT_TRUE(window->isHidden());
        window->show();
        QTest::mouseClick(window->findChild<QAbstractButton*>("Button2"), Qt::LeftButton);
        EXPECT_TRUE(window->isHidden());
    }
    // One question for each window: Button1 asks for a file name, while Button2 closes without
    // asking.
    EXPECT_EQ(choices->file_questions.size(), 2u);
    EXPECT_FALSE(NextCommand(100).has_value());
    EXPECT_EQ(link().Commands().mode, kIdle);
}

TEST_F(SmallWindowsTest, RegisterDumpSendsTheChosenSetsNumber) {
    // Entry 0, "* ALL *", is sent as 10, the same number as entry 9. Entries 1, 9 and 10 go out as
    // one more than their position, and entry 11 shares 11 with entry 10. Text that replaces the
    // choice, or no selection at all (-1), gives 0.
    const struct {
        int entry;
        const char* typed;  // text typed over the choice, or none
        std::uint32_t number;
    } cases[] = {{0, nullptr, 10},  {1, nullptr, 2}, {9, nullptr, 10}, {10, nullptr, 11},
                 {11, nullptr, 11}, {4, "GS?", 0},   {-1, nullptr, 0}};
    EXPECT_EQ(form_dumpregs->combo_regs->currentText(), "* ALL *");
    EXPECT_EQ(form_dumpregs->combo_regs->itemText(1), "DMA ");
    EXPECT_EQ(form_dumpregs->combo_regs->itemText(8), "VIFO");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        form_dumpregs->show();
        form_dumpregs->combo_regs->setCurrentIndex(c.entry);
        if (c.typed != nullptr) {
            // Replacing the text does not move the combo box's index, which remains 4. The 0
            // expected for this case means the index alone must not decide the number.
            form_dumpregs->combo_regs->setEditText(c.typed);
        }
        choices->files.push_back("/dumps/regs.bin");
        QTest::mouseClick(form_dumpregs->Button1, Qt::LeftButton);

        const std::optional<std::vector<std::uint8_t>> packet = NextCommand();
        ASSERT_TRUE(packet.has_value());
        ASSERT_EQ(packet->size(), 266u);
        EXPECT_EQ(Be32(*packet, 0), 0xBABE020Au);
        EXPECT_EQ(Be32(*packet, 6), c.number);
        EXPECT_EQ(PathField(*packet, 10), Padded("host:/dumps/regs.bin"));
        EXPECT_TRUE(form_dumpregs->isHidden());
    }
    const FakeChoices::FileAsked& asked = choices->file_questions.back();
    EXPECT_EQ(asked.question.title, "Choose filename for register dump...");
    EXPECT_EQ(asked.question.filter, "All files (*.*)|*.*");
    EXPECT_EQ(asked.question.default_ext, "");
}

// The leading space has to survive, because the run button joins this text directly to the path
// and the space is what separates the first argument.
TEST_F(SmallWindowsTest, TheArgumentWindowKeepsItsTextForEveryRun) {
    form_args->show();
    QTest::keyClicks(form_args->e_args, " -v fast");
    QTest::mouseClick(form_args->Button1, Qt::LeftButton);
    EXPECT_TRUE(form_args->isHidden());
    form_args->show();
    EXPECT_EQ(form_args->e_args->text(), " -v fast");
}

TEST_F(SmallWindowsTest, NoWindowCutsOffItsTexts) {
    // The list type is spelled out because the windows are of different classes, from which no
    // common pointer type would be deduced. Each one is shown before measuring so that its layout
    // has been applied.
    for (QWidget* window : std::initializer_list<QWidget*>{Form1, form_prefs, form_dumpmem,
                                                           form_dumpregs, form_args}) {
        window->show();
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
                // A label may sit inside a group or panel, so its corner is converted to window
                // coordinates before it is compared with the window's area.
                EXPECT_TRUE(window->rect().contains(
                    QRect(label->mapTo(window, QPoint(0, 0)), label->size())))
                    << label->text().toStdString();
            }
        }
        // The base class catches push buttons and check boxes in one search; the cast then tells
        // which width rule applies. A push button needs its text width plus 8 pixels.
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            // A check box needs its box beside the text; a push button some
            // room around it.
            const int needed = qobject_cast<QCheckBox*>(button) != nullptr
                                   ? button->sizeHint().width()
                                   : button->fontMetrics().horizontalAdvance(button->text()) + 8;
            EXPECT_GE(button->width(), needed) << button->text().toStdString();
        }
    }
}

}  // namespace
}  // namespace quorvel::test
