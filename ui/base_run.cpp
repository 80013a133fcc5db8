// Running a file on the target: chosen in the run dialog, run again with F5
// or its button, dropped onto the window, or named on the command line.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "args.h"
#include "base.h"
#include "forms.h"

namespace quorvel {
namespace {

// A file run before may have gone since, and a drop may bring a folder: the
// target would only fail to open either, so the user hears why here, in the
// words the window uses for a log file it cannot create.
bool SayIfNotRunnable(UserChoices& choices, const QString& file) {
    std::error_code failed;
    const std::filesystem::file_status status =
        std::filesystem::status(QFile::encodeName(file).toStdString(), failed);
    QString why;
    if (failed) {
        why = QString::fromStdString(failed.message());
    } else if (!std::filesystem::is_regular_file(status)) {
        why = "It is not a file.";
    } else {
        return false;
    }
    choices.Message("Quorvel", QStringLiteral("Cannot run file \"%1\". %2").arg(file, why));
    return true;
}

}  // namespace

void TForm1::but_run1Click() {
    d_open.title = "Select Elf/IRX to run...";
    if (!d_open.Execute()) {
        return;
    }
    // Qt names files with / on every system; the target, the user and
    // quorvel-cli see the system's own separators.
    RunFile(QDir::toNativeSeparators(d_open.file_name));
}

void TForm1::but_rerun1Click() {
    if (last_file_.isEmpty() || SayIfNotRunnable(*choices_, last_file_)) {
        return;
    }
    RunFile(last_file_);
}

// F5 does what the button does, and nothing while the button is hidden
// (offline) or disabled (no file has run yet).
void TForm1::RunAgainKey() {
    if (!but_rerun1->isHidden() && but_rerun1->isEnabled()) {
        but_rerun1Click();
    }
}

// One file at a time: several dropped at once have no order the user chose.
// Offline, the drop waits for the link as quorvel FILE does.
void TForm1::FilesDropped(const QList<QUrl>& urls) {
    if (urls.size() != 1) {
        choices_->Message("Quorvel", QStringLiteral("Drop one file at a time to run it; these "
                                                    "were %1 files.")
                                         .arg(urls.size()));
        return;
    }
    const QUrl& url = urls.front();
    if (!url.isLocalFile()) {
        choices_->Message("Quorvel", QStringLiteral("Cannot run \"%1\": only a file on this PC can "
                                                    "be run.")
                                         .arg(url.toDisplayString()));
        return;
    }
    const QString file = QDir::toNativeSeparators(QFileInfo(url.toLocalFile()).absoluteFilePath());
    if (SayIfNotRunnable(*choices_, file)) {
        return;
    }
    if (im_online->isHidden()) {
        if (const std::optional<ArgBlock> block = BlockFor(file)) {
            RunOnceOnline(*block, file);
        }
        return;
    }
    RunFile(file);
}

std::optional<ArgBlock> TForm1::BlockFor(const QString& file) {
    std::optional<ArgBlock> block =
        BuildArgBlock(file.toStdString(), form_args->e_args->text().toStdString());
    if (!block) {
        choices_->Message("Quorvel",
                          "The file path and arguments are too long: together with \"host:\" and "
                          "the terminators they must fit in 256 bytes.");
    }
    return block;
}

void TForm1::RunFile(const QString& file) {
    const std::optional<ArgBlock> block = BlockFor(file);
    if (!block) {
        return;
    }
    SetLastFile(file);
    Run(*block);
}

void TForm1::SetLastFile(const QString& file) {
    last_file_ = file;
    d_open.initial_dir = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    but_rerun1->setEnabled(true);
    but_rerun1->setToolTip(QStringLiteral("Run %1 again with the current arguments (F5)")
                               .arg(QFileInfo(file).fileName()));
}

void TForm1::Run(const ArgBlock& block) {
    if (block.irx) {
        link->ExecIop(block.bytes.data(), block.argc);
    } else {
        link->ExecEe(block.bytes.data(), block.argc);
    }
}

void TForm1::RunOnceOnline(const ArgBlock& block, const QString& file) {
    SetLastFile(file);
    start_run_ = block;
    if (!im_online->isHidden()) {
        RunStartFileSoon();
    }
}

// The link goes online inside a poll step, which a run must not enter: the
// run waits for the event loop's next turn.
void TForm1::RunStartFileSoon() {
    QTimer::singleShot(0, this, [this] { RunHandler([this] { RunStartFile(); }); });
}

// By then the link may have gone offline again; the run waits for the next
// time it is online.
void TForm1::RunStartFile() {
    if (!start_run_ || im_online->isHidden()) {
        return;
    }
    const ArgBlock block = *start_run_;
    start_run_.reset();
    Run(block);
}

}  // namespace quorvel
