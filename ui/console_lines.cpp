// The console's lines: adding them with their colours, letting old ones go,
// the filter and the find count over them, and the saved log.
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "console_view.h"
#include "core/arrival_time.h"

namespace quorvel {
namespace {

// The 16 colours, lightened where the usual ones vanish on the console's
// near-black: black itself shows as a dim grey.
constexpr std::array<QRgb, 16> kColours = {
    0x6b7686, 0xe5535f, 0x7ec45a, 0xd9b44a, 0x4f9bf0, 0xc470de, 0x3fb8c6, 0xc5d0dc,
    0x8d99aa, 0xff7a84, 0xa3e07c, 0xf2d46d, 0x7cb8ff, 0xe095ff, 0x6edbe8, 0xffffff,
};
// Text on a light background is drawn dark; the console's base colour.
constexpr QRgb kDarkText = 0x070d18;
// Behind each match of find.
constexpr QRgb kMatchBack = 0x6b5512;

QTextCharFormat MakeFormat(const TextStyle& style) {
    QTextCharFormat format;
    if (style.background >= 0) {
        const QColor back(kColours[static_cast<std::size_t>(style.background)]);
        format.setBackground(back);
        if (style.foreground < 0 && back.lightnessF() > 0.45) {
            format.setForeground(QColor(kDarkText));
        }
    }
    if (style.foreground >= 0) {
        format.setForeground(QColor(kColours[static_cast<std::size_t>(style.foreground)]));
    }
    if (style.bold) {
        format.setFontWeight(QFont::Bold);
    }
    return format;
}

// Each style's format is made once: a coloured line would otherwise build
// one for every run it holds.
const QTextCharFormat& FormatFor(const TextStyle& style) {
    constexpr std::size_t kColourChoices = kColours.size() + 1;  // and the console's own
    static std::array<std::optional<QTextCharFormat>, kColourChoices * kColourChoices * 2> made;
    const std::size_t index = (static_cast<std::size_t>(style.foreground + 1) * kColourChoices +
                               static_cast<std::size_t>(style.background + 1)) *
                                  2 +
                              (style.bold ? 1 : 0);
    if (!made[index]) {
        made[index] = MakeFormat(style);
    }
    return *made[index];
}

bool Ascii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool AsciiWithoutReturns(const std::vector<StyledRun>& runs) {
    return std::all_of(runs.begin(), runs.end(), [](const StyledRun& run) {
        return Ascii(run.text) && run.text.find('\r') == std::string::npos;
    });
}

struct ShownRun {
    QString text;
    TextStyle style;
};

bool ValidUtf8(const std::string& bytes) {
    // Stateless, so each line stands alone; an initial byte order mark is a
    // character of the line like any other.
    QStringDecoder check(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    // The decoder does its work only when the result is taken.
    const QString decoded =
        check(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !check.hasError();
}

QString FromUtf8(QByteArrayView view) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    return utf8(view);
}

// Valid UTF-8 shows as such; anything else one character per byte.
std::vector<ShownRun> Decode(const std::vector<StyledRun>& runs) {
    if (runs.size() == 1) {
        // Most lines: one style, decoded once.
        return {{ShownText(runs.front().text), runs.front().style}};
    }
    const bool ascii =
        std::all_of(runs.begin(), runs.end(), [](const StyledRun& run) { return Ascii(run.text); });
    bool one_per_byte = ascii;
    if (!ascii) {
        std::string all;
        for (const StyledRun& run : runs) {
            all += run.text;
        }
        one_per_byte = !ValidUtf8(all);
    }
    std::vector<ShownRun> shown;
    shown.reserve(runs.size());
    for (const StyledRun& run : runs) {
        const QByteArrayView view(run.text.data(), static_cast<qsizetype>(run.text.size()));
        shown.push_back({one_per_byte ? QString::fromLatin1(view) : FromUtf8(view), run.style});
    }
    return shown;
}

// A carriage return takes the line back to its start, as on a terminal: what
// shows is what was written after the last one. One at the end (a CR LF
// line end) changes nothing.
void TakeCarriageReturns(std::vector<ShownRun>* runs) {
    while (!runs->empty() && runs->back().text.endsWith('\r')) {
        runs->back().text.chop(1);
        if (runs->back().text.isEmpty()) {
            runs->pop_back();
        }
    }
    for (std::size_t i = runs->size(); i-- > 0;) {
        const qsizetype cr = (*runs)[i].text.lastIndexOf('\r');
        if (cr >= 0) {
            (*runs)[i].text.remove(0, cr + 1);
            runs->erase(runs->begin(), runs->begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

LineData* DataOf(const QTextBlock& block) {
    return static_cast<LineData*>(block.userData());
}

void AppendLineEnd(QByteArray* out) {
    out->append("\r\n");
}

}  // namespace

QString ShownText(const std::string& bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (Ascii(bytes)) {
        return QString::fromLatin1(view);  // the same characters, without a decoder
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(view);
    return utf8.hasError() ? QString::fromLatin1(view) : text;
}

QString ArrivalTime(qint64 arrived_ms) {
    return QString::fromStdString(TimeOfDay(arrived_ms));
}

void ConsoleView::AppendTexts(const std::vector<ConsoleText>& texts) {
    if (texts.empty()) {
        return;
    }
    QTextDocument* document = this->document();
    QScrollBar* scroll = verticalScrollBar();
    const bool following = scroll->value() == scroll->maximum();

    appending_ = true;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const ConsoleText& text : texts) {
        ConsoleEscapes own;
        ConsoleEscapes& escapes = text.from_target ? target_escapes_ : own;
        std::string_view rest = text.bytes;
        // Each line feed ends a line; the escapes are read across them, so a
        // sequence that holds one still ends where it should.
        while (true) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            const bool line_feed = end != std::string_view::npos;
            InsertLine(cursor, std::string(line), escapes.Runs(line),
                       {text.arrived_ms, text.from_target, line_feed});
            if (!line_feed) {
                break;
            }
            escapes.Strip("\n");
            rest.remove_prefix(end + 1);
        }
    }
    cursor.endEditBlock();
    if (following) {
        scroll->setValue(scroll->maximum());
    }
    appending_ = false;
    Changed();
}

void ConsoleView::InsertLine(QTextCursor& cursor, const std::string& bytes,
                             const std::vector<StyledRun>& runs, LineFrom from) {
    // An empty first line is a line too: only a console that holds nothing
    // at all starts in its one empty block.
    if (!document()->isEmpty() || document()->firstBlock().userData() != nullptr) {
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    // The line goes in as one plain text and its colours lie over it in the
    // line's layout: a run inserted on its own splits the document's text,
    // which costs as much again as the line.
    auto* data = new LineData(bytes, from.arrived_ms, from.target, from.line_feed);
    QString text;
    // A run about to be added at the end of the text.
    const auto colour = [&](std::size_t length, const TextStyle& style) {
        if (style != TextStyle{}) {
            data->colours.push_back(
                {static_cast<int>(text.size()), static_cast<int>(length), style});
        }
    };
    if (AsciiWithoutReturns(runs)) {
        // Most lines: each byte is its character and nothing is taken back,
        // so the runs go straight into the line's text.
        std::size_t length = 0;
        for (const StyledRun& run : runs) {
            length += run.text.size();
        }
        text.reserve(static_cast<qsizetype>(length));
        for (const StyledRun& run : runs) {
            colour(run.text.size(), run.style);
            text.append(
                QLatin1StringView(run.text.data(), static_cast<qsizetype>(run.text.size())));
        }
    } else {
        std::vector<ShownRun> shown = Decode(runs);
        TakeCarriageReturns(&shown);
        for (const ShownRun& run : shown) {
            colour(static_cast<std::size_t>(run.text.size()), run.style);
            text += run.text;
        }
    }
    cursor.insertText(text, QTextCharFormat());
    QTextBlock block = cursor.block();
    block.setUserData(data);
    TakeIn(block, text);
}

void ConsoleView::DressLinesOnScreen() {
    QTextDocument* document = this->document();
    QScrollBar* scroll = verticalScrollBar();
    const bool following = scroll->value() == scroll->maximum();
    for (const QTextBlock& block : BlocksOnScreen()) {
        LineData* data = DataOf(block);
        if (data == nullptr || data->dressed_for == find_number_) {
            continue;
        }
        const bool plain = data->dressed_for < 0 && data->colours.empty() && data->found == 0;
        data->dressed_for = find_number_;
        if (plain) {
            continue;  // nothing to lay over, nothing to take off
        }
        QList<QTextLayout::FormatRange> formats;
        for (const LineData::Colour& colour : data->colours) {
            formats.push_back({colour.start, colour.length, FormatFor(colour.style)});
        }
        if (data->found > 0) {
            QTextCharFormat match;
            match.setBackground(QColor(kMatchBack));
            for (const LineMatch::Span& span : find_.All(block.text())) {
                formats.push_back({span.start, span.length, match});
            }
        }
        block.layout()->setFormats(formats);
        // Bold may wrap the line anew.
        document->markContentsDirty(block.position(), block.length());
    }
    if (following) {
        scroll->setValue(scroll->maximum());
    }
}

void ConsoleView::TakeIn(QTextBlock block, const QString& text) {
    LineData* data = DataOf(block);
    const bool shown = filter_.empty() || filter_.Matches(text);
    block.setVisible(shown);
    shown_lines_ += shown ? 1 : 0;
    const int found = shown && !find_.empty() ? find_.Count(text) : 0;
    if (data != nullptr) {
        data->found = found;
    }
    found_ += found;
}

bool ConsoleView::Trim(int keep, int slack) {
    QTextDocument* document = this->document();
    const int blocks = document->blockCount();
    if (blocks <= keep + slack) {
        return false;
    }
    const QTextBlock first_kept = document->findBlockByNumber(blocks - keep);
    for (QTextBlock block = document->begin(); block != first_kept; block = block.next()) {
        if (block.isVisible()) {
            --shown_lines_;
        }
        if (const LineData* data = DataOf(block)) {
            found_ -= data->found;
        }
    }
    QTextCursor cursor(document);
    cursor.setPosition(first_kept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    Changed();
    return true;
}

void ConsoleView::ClearLines() {
    clear();
    found_ = 0;
    shown_lines_ = 0;
    Changed();
}

void ConsoleView::SetFilter(const LineMatch& filter) {
    if (filter == filter_) {
        return;
    }
    filter_ = filter;
    found_ = 0;
    shown_lines_ = 0;
    QTextDocument* document = this->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (DataOf(block) != nullptr) {
            TakeIn(block, block.text());
        }
    }
    document->markContentsDirty(0, document->characterCount());
    // The lines above the view changed; it goes to the newest, which it
    // follows as they come.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    Changed();
}

void ConsoleView::SetFind(const LineMatch& find) {
    if (find == find_) {
        return;
    }
    find_ = find;
    ++find_number_;
    found_ = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        LineData* data = DataOf(block);
        if (data == nullptr) {
            continue;
        }
        data->found = block.isVisible() && !find_.empty() ? find_.Count(block.text()) : 0;
        found_ += data->found;
    }
    Changed();
}

QByteArray ConsoleView::LogBytes(bool keep_escapes) const {
    QByteArray out;
    ConsoleEscapes target;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const LineData* data = DataOf(block);
        if (data == nullptr) {
            continue;  // the empty console's one block
        }
        if (times_shown_) {
            out.append(QByteArray::fromStdString(TimePrefix(data->arrived_ms)));
        }
        if (keep_escapes) {
            out.append(data->bytes.data(), static_cast<qsizetype>(data->bytes.size()));
        } else if (data->from_target) {
            // The same stream as on screen: a sequence cut between two lines
            // is still taken out whole.
            out.append(QByteArray::fromStdString(target.Strip(data->bytes)));
            if (data->line_feed) {
                target.Strip("\n");
            }
        } else {
            out.append(QByteArray::fromStdString(StripEscapes(data->bytes)));
        }
        AppendLineEnd(&out);
    }
    return out;
}

}  // namespace quorvel
