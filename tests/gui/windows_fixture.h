// The five windows made as start-up makes them, with a settings store in a
// folder of the test's own, scripted dialogs, and a link whose ports are on
// 127.0.0.1: the command channel reaches a receiver the test reads.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "base.h"
#include "core/settings_store.h"
#include "dump_mem.h"
#include "dump_regs.h"
#include "fake_choices.h"
#include "forms.h"
#include "forms_teardown.h"
#include "prefs.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "user_files.h"

namespace quorvel::test {

inline constexpr char kLoopbackSettings[] =
    "[SOFTWARE\\QUORVEL]\n"
    "ResetForElfIrx=dword:00000001\n"
    "ClearLog=dword:00000000\n"
    "PS2IP=sz:127.0.0.1\n";

class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override { KeepSettingsIn(config.Path()); }

    void TearDown() override { DestroyForms(); }

    // Where the windows look for it, in the test's folder.
    static std::string SettingsFile() { return SettingsStore::DefaultFile(); }

    static void StoreSettings(const std::string& ini) {
        std::filesystem::create_directories(std::filesystem::path(SettingsFile()).parent_path());
        std::ofstream(SettingsFile(), std::ios::binary) << ini;
    }

    void CreateWindows() {
        ports = NetPorts{FreePort(true), command_port, FreePort(false), "127.0.0.1"};
        auto fake = std::make_unique<FakeChoices>();
        choices = fake.get();
        CreateForms(ports, std::move(fake));
        TakeOutTheNoChannelLine();
    }

    // A system that makes no AF_UNIX socket (Wine; Windows before 10)
    // starts the window with one line: quorvel-cli cannot attach to it. The
    // line is checked and cleared, so each case sees the console as it
    // starts where the channel is made.
    static void TakeOutTheNoChannelLine() {
        if (Form1->owner->listening()) {
            return;
        }
        const std::string shown = Form1->m_output->toPlainText().toStdString();
        EXPECT_TRUE(
            shown.starts_with("quorvel-cli cannot attach to this window: cannot listen on ") &&
            shown.ends_with("Address family not supported by protocol"))
            << shown;
        Form1->ClearLog();
    }

    // Starts the windows with the target address on loopback, so a poll
    // loop that runs can reach nothing else.
    void CreateWindowsOnLoopback() {
        StoreSettings(kLoopbackSettings);
        CreateWindows();
    }

    void ConnectCommands() { ASSERT_EQ(Form1->network->OpenCommand("127.0.0.1"), 1); }

    // Online on loopback with the poll loop off and no reset before a run,
    // so a run's execute packet is the next command sent.
    void OnlineForRuns() {
        CreateWindowsOnLoopback();
        Form1->EnablePollTimer(false);
        link().ApplySettings({.reset_for_elf_irx = false});
        Form1->SetOnline(true);
        ConnectCommands();
    }

    // A file chosen in the run dialog, with the argument text set first.
    void ChooseInDialog(const QString& file, const QString& args) const {
        form_args->e_args->setText(args);
        choices->files.push_back(file);
        QTest::mouseClick(Form1->but_run1, Qt::LeftButton);
    }

    std::optional<std::vector<std::uint8_t>> NextCommand(int timeout_ms = 500) {
        return ReceiveDatagram(commands, timeout_ms);
    }

    BrevokInterface& link() { return *Form1->link; }

    // Puts the link into its back-off as a refused connect does (no
    // address, or one on loopback where nothing listens), leaving its poll
    // switch as it was and no reason for the refusal on show.
    void BackOff() {
        const bool polling = link().PollEnabled();
        for (int step = 0; step < 5 && !link().BackingOff(); ++step) {
            link().Poll();
        }
        link().EnablePoll(polling);
        Form1->network->connect_error = 0;
        ASSERT_TRUE(link().BackingOff());
    }

    TempDir config;
    std::uint16_t command_port = FreePort(false);
    Fd commands = UdpBind(command_port);
    NetPorts ports;
    FakeChoices* choices = nullptr;
};

inline std::uint32_t Be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

}  // namespace quorvel::test
