// The TARGET panel: the target's address and what the link is doing, so an
// unreachable or wrong address is never silent.
#include "base.h"
#include "core/connect_failure.h"

namespace quorvel {
namespace {

const char kAddressColour[] = "#c4d3e2";
const char kGoodColour[] = "#6fe39a";
const char kBusyColour[] = "#9fdcff";
const char kWaitColour[] = "#f0c36b";

// The address as the settings hold it: 8-bit text.
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString Coloured(const QString& text, const char* colour) {
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colour, text.toHtmlEscaped());
}

QString StateText(const LinkStatus& status, int connect_error, std::uint16_t log_port) {
    switch (status.state) {
        case LinkState::kOnline:
            return Coloured("online", kGoodColour);
        case LinkState::kConnecting:
            return Coloured(QStringLiteral("connecting\u2026"), kBusyColour);
        case LinkState::kWaitingToRetry: {
            // Why the last attempt failed, when one did: a wrong address and
            // a console without the loader look alike otherwise. With it the
            // countdown is said short, so a long address still fits.
            const std::string reason = ConnectFailureReason(connect_error);
            if (reason.empty()) {
                return Coloured(QStringLiteral("reconnecting in %1 s").arg(status.seconds_left),
                                kWaitColour);
            }
            return Coloured(QStringLiteral("%1 \u00b7 retry in %2 s")
                                .arg(QString::fromStdString(reason))
                                .arg(status.seconds_left),
                            kWaitColour);
        }
        case LinkState::kLogPortTaken:
            return Coloured(QStringLiteral("log port %1 in use \u00b7 retry in %2 s")
                                .arg(log_port)
                                .arg(status.seconds_left),
                            kWaitColour);
    }
    return {};
}

}  // namespace

void TForm1::RefreshStatus() {
    const LinkStatus status = link->Status();
    // Until the preferences hand an address over, the link does nothing.
    const bool started = link_started_;
    // Every poll step asks: the text is made only when what it says changed.
    const StatusKey key{status.state,   status.seconds_left, started,
                        status.address, status.next_address, network->connect_error};
    if (key != status_key_) {
        status_key_ = key;
        const QString address = !status.address.empty() ? Latin1(status.address) : "no address";
        const QString state = started
                                  ? StateText(status, network->connect_error, network->ports().log)
                                  : Coloured("waiting for the preferences", kWaitColour);
        lab_status->setText(Coloured(address + "  \u00b7  ", kAddressColour) + state);
        // A newly saved address waits for the channels to be opened again.
        lab_next_address->setText(
            Coloured(QStringLiteral("%1 from the next reset").arg(Latin1(status.next_address)),
                     kWaitColour));
        lab_next_address->setVisible(!status.next_address.empty());
    }
    const bool counting = started && (status.state == LinkState::kWaitingToRetry ||
                                      status.state == LinkState::kLogPortTaken);
    if (counting != StatusTimer->isActive()) {
        counting ? StatusTimer->start() : StatusTimer->stop();
    }
}

}  // namespace quorvel
