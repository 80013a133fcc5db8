// The TARGET panel: the target's address and what the link is doing, so an
// unreachable or wrong address is never silent.
#include <cerrno>

#include "base.h"
#include "core/address_split.h"
#include "core/connect_failure.h"
#include "fitted_text.h"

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

// Why the last attempt failed, in the panel's few words. The system's text
// for a text that is no address, or for one this PC has no way to send
// from, says nothing a user can act on ("Cannot assign requested address").
std::string FailureReason(const std::string& address, int connect_error) {
    if (!AddressProblem(address).empty()) {
        return "not an address";
    }
    if (connect_error == EADDRNOTAVAIL) {
        return "unusable here";
    }
    return ConnectFailureReason(connect_error);
}

ColouredPart StatePart(const LinkStatus& status, int connect_error) {
    switch (status.state) {
        case LinkState::kOnline:
            return {"online", kGoodColour};
        case LinkState::kConnecting:
            return {QStringLiteral("connecting\u2026"), kBusyColour};
        case LinkState::kWaitingToRetry: {
            // A wrong address and a console without the loader look alike
            // otherwise. With a reason the countdown is said short.
            const std::string reason = FailureReason(status.address, connect_error);
            if (reason.empty()) {
                return {QStringLiteral("reconnecting in %1 s").arg(status.seconds_left),
                        kWaitColour};
            }
            // Trying again changes nothing until another address is saved.
            if (status.address.empty()) {
                return {"set one in Prefs", kWaitColour};
            }
            if (!AddressProblem(status.address).empty()) {
                return {QStringLiteral("%1 \u00b7 set one in Prefs")
                            .arg(QString::fromStdString(reason)),
                        kWaitColour};
            }
            return {QStringLiteral("%1 \u00b7 retry in %2 s")
                        .arg(QString::fromStdString(reason))
                        .arg(status.seconds_left),
                    kWaitColour};
        }
        case LinkState::kLogPortTaken:
            // The port's number is in the tooltip: with it the line would
            // not fit beside a long address.
            return {QStringLiteral("log port in use \u00b7 retry in %1 s").arg(status.seconds_left),
                    kWaitColour};
    }
    return {{}, kWaitColour};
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
        const ColouredPart state = started
                                       ? StatePart(status, network->connect_error)
                                       : ColouredPart{"waiting for the preferences", kWaitColour};
        const QString more =
            started && status.state == LinkState::kLogPortTaken
                ? QStringLiteral(
                      "Another program holds UDP port %1, where the console's text "
                      "arrives.")
                      .arg(network->ports().log)
                : QString();
        ShowFitted(lab_status, {{address + QStringLiteral(" \u00b7 "), kAddressColour}, state},
                   more);
        // A newly saved address waits for the channels to be opened again.
        ShowFitted(lab_next_address,
                   {{QStringLiteral("%1 at the next reset").arg(Latin1(status.next_address)),
                     kWaitColour}});
        lab_next_address->setVisible(!status.next_address.empty());
    }
    const bool counting = started && (status.state == LinkState::kWaitingToRetry ||
                                      status.state == LinkState::kLogPortTaken);
    if (counting != StatusTimer->isActive()) {
        counting ? StatusTimer->start() : StatusTimer->stop();
    }
}

}  // namespace quorvel
