#include "console_lines.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace quorvel {
namespace {

// Kept with the first block of an appended line: its bytes, and what the
// blocks it made showed, to tell later whether the user changed them.
class LineBytes : public QTextBlockUserData {
  public:
    LineBytes(std::string bytes, bool one_per_byte, int blocks, QString shown)
        : bytes(std::move(bytes)),
          one_per_byte(one_per_byte),
          blocks(blocks),
          shown(std::move(shown)) {}

    const std::string bytes;
    const bool one_per_byte;
    const int blocks;
    const QString shown;
};

QString Decode(const std::string& bytes, bool* one_per_byte) {
    // Stateless, so each line stands alone; an initial byte order mark is a
    // character of the line like any other.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text = utf8(view);
    *one_per_byte = utf8.hasError();
    return *one_per_byte ? QString::fromLatin1(view) : text;
}

// The texts of `count` blocks from `first` on, joined by line feeds.
QString BlocksText(QTextBlock first, int count) {
    QString text;
    for (int i = 0; i < count && first.isValid(); ++i, first = first.next()) {
        if (i > 0) {
            text += '\n';
        }
        text += first.text();
    }
    return text;
}

void AppendLineEnd(QByteArray* out) {
    out->append("\r\n");
}

// A line feed among a line's bytes ends a console line: it shows as one,
// and a saved log ends every line with CR LF.
void AppendRaw(QByteArray* out, const std::string& bytes) {
    for (const char c : bytes) {
        if (c == '\n') {
            AppendLineEnd(out);
        } else {
            out->append(c);
        }
    }
    AppendLineEnd(out);
}

void AppendTyped(QByteArray* out, const QString& text, bool one_per_byte) {
    const bool fits =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    out->append(one_per_byte && fits ? text.toLatin1() : text.toUtf8());
    AppendLineEnd(out);
}

}  // namespace

QString ShownText(const std::string& bytes) {
    bool one_per_byte = false;
    return Decode(bytes, &one_per_byte);
}

void AppendConsoleLine(QPlainTextEdit* console, const std::string& bytes) {
    AppendConsoleLines(console, {bytes});
}

void AppendConsoleLines(QPlainTextEdit* console, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    QTextDocument* document = console->document();
    QScrollBar* scroll = console->verticalScrollBar();
    const bool following = scroll->value() == scroll->maximum();

    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const std::string& bytes : lines) {
        bool one_per_byte = false;
        const QString text = Decode(bytes, &one_per_byte);
        // An empty first line is a line too: only a console that holds
        // nothing at all starts in its one empty block.
        if (!document->isEmpty() || document->firstBlock().userData() != nullptr) {
            cursor.insertBlock();
        }
        const QTextBlock first = cursor.block();
        cursor.insertText(text);
        const int blocks = cursor.blockNumber() - first.blockNumber() + 1;
        QTextBlock(first).setUserData(
            new LineBytes(bytes, one_per_byte, blocks, BlocksText(first, blocks)));
    }
    cursor.endEditBlock();
    if (following) {
        scroll->setValue(scroll->maximum());
    }
}

bool TrimConsole(QPlainTextEdit* console, int keep, int slack) {
    QTextDocument* document = console->document();
    const int blocks = document->blockCount();
    if (blocks <= keep + slack) {
        return false;
    }
    QTextCursor cursor(document);
    cursor.setPosition(document->findBlockByNumber(blocks - keep).position(),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    return true;
}

QByteArray ConsoleLogBytes(const QPlainTextEdit* console) {
    const QTextDocument* document = console->document();
    QByteArray out;
    // An empty last block that no line put there is where the cursor waits
    // after a final line break, or an empty console: not a line of its own.
    const QTextBlock last = document->lastBlock();
    const int end = last.text().isEmpty() && last.userData() == nullptr ? last.blockNumber()
                                                                        : last.blockNumber() + 1;
    for (QTextBlock block = document->begin(); block.isValid() && block.blockNumber() < end;) {
        const auto* line = static_cast<const LineBytes*>(block.userData());
        if (line != nullptr && BlocksText(block, line->blocks) == line->shown) {
            AppendRaw(&out, line->bytes);
            for (int i = 0; i < line->blocks && block.isValid(); ++i) {
                block = block.next();
            }
            continue;
        }
        AppendTyped(&out, block.text(), line != nullptr && line->one_per_byte);
        block = block.next();
    }
    return out;
}

}  // namespace quorvel
