#include "base.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QScrollBar>
#include <QShortcut>

#include "backdrop.h"
#include "file_drop.h"
#include "fitted_text.h"
#include "guard.h"
#include "look.h"
#include "window_placement.h"

namespace quorvel {
namespace {

// The console log's colours follow the skin's dark tray.
void StyleConsole(ConsoleView* console) {
    QPalette palette = console->palette();
    palette.setColor(QPalette::Base, QColor(0x07, 0x0d, 0x18));
    palette.setColor(QPalette::Text, QColor(0xd4, 0xe6, 0xf5));
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x7b, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Fusion draws the scroll bar from these.
    palette.setColor(QPalette::Window, QColor(0x0c, 0x15, 0x25));
    palette.setColor(QPalette::Button, QColor(0x1d, 0x2c, 0x42));
    palette.setColor(QPalette::Mid, QColor(0x2d, 0x44, 0x60));
    palette.setColor(QPalette::Dark, QColor(0x05, 0x0a, 0x13));
    palette.setColor(QPalette::Light, QColor(0x35, 0x50, 0x6f));
    palette.setColor(QPalette::Shadow, Qt::black);
    console->setPalette(palette);
    console->verticalScrollBar()->setPalette(palette);
}

}  // namespace

TForm1::TForm1(NetPorts ports, std::unique_ptr<UserChoices> choices)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      d_open(*choices, FileDialog::Kind::kOpen),
      d_save(*choices, FileDialog::Kind::kSave),
      choices_(std::move(choices)),
      ports_(std::move(ports)) {
    setObjectName("Form1");
    setWindowTitle("Quorvel");
    // The console grows with the window; the artwork is drawn for the
    // smallest size.
    setMinimumSize(kSmallestWindow);
    resize(kSmallestWindow);
    move(315, 121);
    setFont(DialogFont());
    console_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    BuildControls();
    BuildShortcuts();
    LayoutControls();
    RestorePlacement(this);

    d_open.filter = "Elf files (*.elf)|*.elf|IRX files (*.irx)|*.irx|All files (*.*)|*.*";

    // From any of the program's windows, so arguments typed in the argument
    // window can be tried at once; a modal box still blocks it.
    auto* run_again = new QShortcut(QKeySequence(Qt::Key_F5), this);
    run_again->setContext(Qt::ApplicationShortcut);
    connect(run_again, &QShortcut::activated, this,
            [this] { RunHandler([this] { RunAgainKey(); }); });
    new FileDrop(this, m_output->viewport(), [this](const QList<QUrl>& urls) {
        RunHandler([this, &urls] { FilesDropped(urls); });
    });

    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName("StatusTimer");
    StatusTimer->setInterval(1000);
    connect(StatusTimer, &QTimer::timeout, this,
            [this] { RunHandler([this] { RefreshStatus(); }); });
}

void TForm1::FormCreate() {
    // Every event of the link passes the owner on its way to the window, so
    // a quorvel-cli attached to it sees what the window shows.
    owner = std::make_unique<Owner>(*this, "quorvel");
    network = std::make_unique<PS2Network>(*owner, ports_);
    link = std::make_unique<BrevokInterface>(*owner, *network);
    owner->Attach(*link);
    pump = new LinkPump(
        *link, this, [this](const std::function<void()>& work) { Guarded(*choices_, work); },
        [this] {
            pacer_->RunOver();
            RefreshStatus();
        });
    pump->driver().SetOwner(owner.get());
    std::string error;
    if (!owner->Listen(OwnerFolder(), &error)) {
        AppendLine("quorvel-cli cannot attach to this window: " + error);
    }
    pump->Schedule();  // the owner's socket is watched from the first run on
    RefreshStatus();
}

// Lower controls first: each control lies over those made before it.
void TForm1::BuildControls() {
    im_bg = new Picture(this, "im_bg", QRect(QPoint(0, 0), kSmallestWindow));
    bg_art_ = SkinPicture(this, "bg", kArtSize);
    im_bg->on_mouse_move = [this] { RunHandler([this] { im_bgMouseMove(); }); };

    im_progress_bg = new Picture(this, "im_progress_bg", QRect(12, 543, 342, 22));
    im_progress_bg->setPixmap(SkinPicture(this, "progress_bg", QSize(342, 22)));
    im_progress = new Picture(this, "im_progress", QRect(13, 544, 0, 20));
    im_progress->setPixmap(SkinPicture(this, "progress", QSize(kProgressFull, 20)));

    lab_speed = new QLabel("400 kb/s", this);
    lab_speed->setObjectName("lab_speed");
    // Wider than the classic 52 pixels, about the same centre: a load at
    // network speed shows five and six figures, which would be clipped.
    lab_speed->setGeometry(146, 548, 110, 13);
    lab_speed->setFont(DialogFontBold());
    lab_speed->setAlignment(Qt::AlignCenter);
    QPalette speed = lab_speed->palette();
    speed.setColor(QPalette::WindowText, Qt::white);
    lab_speed->setPalette(speed);
    lab_speed->hide();

    // In the TARGET panel, under its caption; the artwork leaves the room.
    lab_status = new QLabel(this);
    lab_status->setObjectName("lab_status");
    lab_status->setGeometry(96, 140, 232, 15);
    lab_status->setTextFormat(Qt::RichText);
    // Beside the caption: a newly saved address, until the channels are
    // opened again and use it.
    lab_next_address = new QLabel(this);
    lab_next_address->setObjectName("lab_next_address");
    lab_next_address->setGeometry(156, 123, 172, 15);
    lab_next_address->setTextFormat(Qt::RichText);
    lab_next_address->hide();
    // Text on the background: the pointer passes through to it, so moving
    // off a button onto the text puts the button back, as the background does.
    for (QLabel* text : {lab_status, lab_next_address}) {
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    new LabelTips(im_bg, {lab_status, lab_next_address});

    BuildButtons();

    im_online = new Picture(this, "im_online", QRect(318, 4, 90, 44));
    im_online->setPixmap(SkinPicture(this, "online", QSize(90, 44)));
    im_online->setCursor(Qt::PointingHandCursor);
    im_online->on_click = [this] { RunHandler([this] { but_prefs1Click(); }); };
    im_online->hide();

    m_output = new ConsoleView(this);
    m_output->setObjectName("m_output");
    m_output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_output->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_output->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_output->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_output->setFont(ConsoleFont());
    m_output->setFrameShape(QFrame::NoFrame);
    pacer_ = new DrawPacer(m_output, im_progress, lab_speed);
    StyleConsole(m_output);
    m_output->ShowTimes(StoredTimesShown());
    connect(m_output->times_action, &QAction::toggled, this,
            [](bool shown) { StoreTimesShown(shown); });

    find_bar = new FindBar(this, m_output);
    find_bar->on_visibility = [this] { LayoutControls(); };
    m_output->on_find = [this] { find_bar->OpenFind(); };
    m_output->on_filter = [this] { find_bar->OpenFilter(); };
    m_output->on_clear = [this] { RunHandler([this] { but_clearlog1Click(); }); };
    m_output->on_save = [this] { RunHandler([this] { but_savelog1Click(); }); };
}

void TForm1::BuildShortcuts() {
    const auto add = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    add(QKeySequence::Find, [this] { find_bar->OpenFind(); });
    add(QKeySequence(Qt::Key_F3), [this] { find_bar->Next(); });
    add(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { find_bar->Previous(); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { find_bar->OpenFilter(); });
    add(QKeySequence::Save, [this] { RunHandler([this] { but_savelog1Click(); }); });
}

void TForm1::LayoutControls() {
    const QSize area = size().expandedTo(kSmallestWindow);
    const int bottom = area.height() - kSmallestWindow.height();
    const int right = area.width() - kSmallestWindow.width();

    im_bg->setGeometry(QRect(QPoint(0, 0), area));
    im_bg->setPixmap(WindowBackdrop(bg_art_, area));

    QRect console = ConsoleArea(area);
    if (!find_bar->isHidden()) {
        const int bar = find_bar->sizeHint().height();
        find_bar->setGeometry(console.left(), console.bottom() + 1 - bar, console.width(), bar);
        console.setBottom(console.bottom() - bar);
    }
    m_output->setGeometry(console);

    im_progress_bg->move(12, 543 + bottom);
    im_progress->move(13, 544 + bottom);
    lab_speed->move(lab_speed->x(), 548 + bottom);
    for (Picture* button : {but_clearlog1, but_clearlog2, but_clearlog3}) {
        button->move(362 + right, 542 + bottom);
    }
    for (Picture* button : {but_savelog1, but_savelog2, but_savelog3}) {
        button->move(430 + right, 542 + bottom);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

void TForm1::RunHandler(const std::function<void()>& handler) {
    Guarded(*choices_, handler);
    // A command may have changed what the link is to do next.
    if (pump != nullptr) {
        pump->Schedule();
    }
}

// Closing the main window ends the program, whatever other window is open.
void TForm1::closeEvent(QCloseEvent* event) {
    KeepPlacement(this);
    event->accept();
    QCoreApplication::quit();
}

}  // namespace quorvel
