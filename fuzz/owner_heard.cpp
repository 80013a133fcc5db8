// What a front end hears from the owner, checked against what it said: every
// message reads whole and is one an owner sends; the hello is answered as it
// must be and first; each command is answered once, in order, and only an
// accepted one is said to wait, carried out, loaded or ended; nothing comes
// after a last word, and no front end in good standing is let go without one.
#include <unistd.h>

#include <chrono>

#include "owner_clients.h"

namespace quorvel::fuzz {
namespace {

// These are compared as whole strings with the reasons in the owner's messages, so a new wording
// in the owner counts as a fault until it is changed here too.
constexpr const char* kTooMany = "too many front ends are attached to it already";
constexpr const char* kNotUnderstood = "the owner did not understand a message";
constexpr const char* kTooSlow = "it did not read the target's output fast enough";

// Reads the fields of a message of the owner's; false when it has others.
bool ReadsWhole(OwnerKind kind, MessageReader reader) {
    // The reader comes by value: this pass uses up a copy, and the caller's own reader still
    // stands at the first field for the checks that follow.
    switch (kind) {
        case OwnerKind::kWelcome:
            reader.U32();
            reader.Text();
            reader.Text();
            break;
        case OwnerKind::kRefused:
            reader.U32();
            reader.Text();
            reader.Text();
            reader.Text();
            break;
        case OwnerKind::kOutput:
        case OwnerKind::kLine:
        case OwnerKind::kDropped:
        case OwnerKind::kDisplaced:
            reader.Text();
            break;
        case OwnerKind::kBox:
            reader.Text();
            reader.Text();
            break;
        case OwnerKind::kOnline:
        case OwnerKind::kShowSpeed:
            // The byte must be 0 or 1; a 2 fails the message even though it can be read.
            return reader.U8() <= 1 && reader.ok();
        case OwnerKind::kProgress:
            DecodeLoadProgress(reader);
            break;
        case OwnerKind::kAccepted:
        case OwnerKind::kWaiting:
            reader.U32();
            reader.Text();
            break;
        case OwnerKind::kResult:
            reader.U32();
            reader.I32();
            break;
        case OwnerKind::kLoaded:
            reader.U32();
            break;
        case OwnerKind::kDumpEnded:
            reader.U32();
            reader.U8();
            reader.Text();
            break;
        case OwnerKind::kStoppedAnswering:
            break;
        default:
            return false;
    }
    return reader.ok();
}

std::string Number(std::uint32_t value) {
    return std::to_string(value);
}

// Emptiness is tested first because front() on an empty string is undefined.
bool NamesAbsoluteFile(const OwnerCommand& command) {
    return !command.file.empty() && command.file.front() == '/';
}

// Judges the one answer to a hello. Process, target and name come first in a welcome and in a
// refusal alike, so they are compared before the two kinds part; a refusal's reason is its fourth
// field.
std::string CheckHelloAnswer(Client& client, OwnerKind kind, MessageReader& reader,
                             const std::string& owner_name) {
    const std::uint32_t pid = reader.U32();
    const std::string target = reader.Text();
    const std::string name = reader.Text();
    if (pid != static_cast<std::uint32_t>(getpid()) || target != "127.0.0.1" ||
        name != owner_name) {
        return "the owner named itself wrongly: process " + Number(pid) + ", target " + target +
               ", name " + name;
    }
    // With no expectation set, silence is assumed: a welcome is then a fault, and a refusal passes
    // only for too many front ends.
    const HelloAnswer expected = client.expected.value_or(HelloAnswer::kSilence);
    if (kind == OwnerKind::kWelcome) {
        if (expected != HelloAnswer::kWelcome) {
            return "welcomed, though its first message was no hello the owner takes";
        }
        client.welcomed = true;
        // Makes Check demand the online state as the very next message.
        client.online_next = true;
        return "";
    }
    client.last_word = true;
    const std::string why = reader.Text();
    // Accepted whatever the hello deserved, even one that should have been welcomed.
    if (why == kTooMany) {
        return "";
    }
    if (expected == HelloAnswer::kOtherVersion &&
        why == "it speaks another version of the front ends' protocol") {
        return "";
    }
    if (expected == HelloAnswer::kOtherTarget && why == "it holds the link to 127.0.0.1") {
        return "";
    }
    return "refused (" + why + ") for a hello that deserves another answer";
}

// Follows a command by its id: the answer takes it off the unanswered queue, an acceptance enters
// it in the accepted map, and later news is checked against that entry. A refused command gets no
// entry, so later word of it is a fault unless ids are shared.
std::string CheckAboutCommand(Client& client, OwnerKind kind, MessageReader& reader) {
    const std::uint32_t id = reader.U32();
    if (kind == OwnerKind::kAccepted) {
        // Only the oldest unanswered command may be answered: with 4 and 5 waiting, an answer for
        // 5 fails here although it was asked.
        if (client.unanswered.empty() || client.unanswered.front().id != id) {
            return "command " + Number(id) + " answered out of turn, or never asked";
        }
        // Copied, since the pop below destroys the queue's element.
        const OwnerCommand command = client.unanswered.front();
        client.unanswered.pop_front();
        const std::string refusal = reader.Text();
        const bool names_file = command.kind == OwnerKind::kRun ||
                                command.kind == OwnerKind::kDumpMem ||
                                command.kind == OwnerKind::kDumpRegs;
        // An empty refusal means acceptance. Accepting a bad path is a fault; a refusal passes
        // with any reason, even for a good file.
        if (refusal.empty() && names_file && !NamesAbsoluteFile(command)) {
            return "command " + Number(id) + " accepted with no absolute file: '" + command.file +
                   "'";
        }
        if (refusal.empty()) {
            const bool stays = command.kind == OwnerKind::kRun && command.stays;
            // A repeated id overwrites its earlier entry, yet the count of open commands still
            // rises for it.
            client.accepted[id] = {command.kind, stays};
            ++client.open;
            client.open_stays += stays ? 1 : 0;
        }
        return "";
    }
    // With shared ids only the total of open commands is kept, and it stops at zero; waits, loads,
    // ends of dumps and repeated results pass unchecked.
    if (client.ids_shared) {
        // Which of the commands with that id it is cannot be told.
        if (kind == OwnerKind::kResult && client.open > 0) {
            --client.open;
        }
        return "";
    }
    const auto found = client.accepted.find(id);
    if (found == client.accepted.end()) {
        return "heard of command " + Number(id) + ", which the owner never accepted";
    }
    Client::Accepted& accepted = found->second;
    switch (kind) {
        case OwnerKind::kWaiting:
            // Any number of waits may come before the result, none after it.
            return accepted.result ? "command " + Number(id) + " said to wait once carried out"
                                   : "";
        case OwnerKind::kResult:
            if (accepted.result) {
                return "command " + Number(id) + " carried out twice";
            }
            // The entry stays in the map, so a second result is caught and a load or a dump's end
            // may still follow.
            accepted.result = true;
            --client.open;
            client.open_stays -= accepted.stays ? 1 : 0;
            return "";
        case OwnerKind::kLoaded:
            // No result is needed first: a run may be said loaded before or after it is carried
            // out, but only once.
            if (accepted.kind != OwnerKind::kRun || accepted.loaded) {
                return "command " + Number(id) + " said loaded, and it is no run or was before";
            }
            accepted.loaded = true;
            return "";
        // Only kDumpEnded is left for this case: Check passes on five kinds, and the acceptance
        // returned above.
        default:  // the end of a dump
            if ((accepted.kind != OwnerKind::kDumpMem && accepted.kind != OwnerKind::kDumpRegs) ||
                accepted.ended) {
                return "command " + Number(id) + " said ended, and it is no dump or was before";
            }
            accepted.ended = true;
            return "";
    }
}

}  // namespace

// Returns the fault found, or an empty string. The tests go from the message's form to the
// conversation's state: a known kind, whole fields, no earlier last word, the hello's answer, the
// online state, then the rest. The flags in client carry that state from one message to the next,
// so messages must be checked in the order they came.
std::string Clients::Check(Client& client, const std::string& message) {
    MessageReader reader(message);
    const std::optional<OwnerKind> kind = reader.kind();
    // Relies on the owner's kinds being numbered from kWelcome upward. A higher number that
    // ReadsWhole does not know fails there instead.
    if (!kind ||
        static_cast<std::uint8_t>(*kind) < static_cast<std::uint8_t>(OwnerKind::kWelcome)) {
        return "the owner sent a message of kind " +
               Number(message.empty() ? 0 : static_cast<std::uint8_t>(message[0])) +
               ", which no owner sends";
    }
    if (!ReadsWhole(*kind, reader)) {
        return "a message of kind " + Number(static_cast<std::uint8_t>(*kind)) +
               " from the owner does not read whole";
    }
    // Set by a refusal or a drop; from then on even a well-formed message is a fault.
    if (client.last_word) {
        return "the owner went on after its last word";
    }
    if (!client.welcomed) {
        if (*kind != OwnerKind::kWelcome && *kind != OwnerKind::kRefused) {
            return "the owner's first message answers no hello (kind " +
                   Number(static_cast<std::uint8_t>(*kind)) + ")";
        }
        return CheckHelloAnswer(client, *kind, reader, owner_name_);
    }
    if (client.online_next) {
        // Cleared before the kind is judged, so the demand holds for one message only.
        client.online_next = false;
        if (*kind != OwnerKind::kOnline) {
            return "the welcome was not followed by whether the link is online";
        }
        return "";
    }
    switch (*kind) {
        case OwnerKind::kWelcome:
        case OwnerKind::kRefused:
            return "the owner answered a hello twice";
        case OwnerKind::kDropped: {
            client.last_word = true;
            const std::string why = reader.Text();
            // This reason stands only against a client marked spoiled; kTooSlow is accepted
            // without looking at what the client did.
            if (why == kNotUnderstood && !client.spoiled) {
                return "dropped as not understood, though all it said was well formed";
            }
            return why == kNotUnderstood || why == kTooSlow ? "" : "dropped for '" + why + "'";
        }
        case OwnerKind::kAccepted:
        case OwnerKind::kWaiting:
        case OwnerKind::kResult:
        case OwnerKind::kLoaded:
        case OwnerKind::kDumpEnded:
            return CheckAboutCommand(client, *kind, reader);
        default:
            // Output, lines, boxes, progress and the like may come in any order once the online
            // state has been told.
            return "";
    }
}

// Judges the end of a client's stream; an empty string means the end was allowed. A close without
// a last word is excused when the client was spoiled, had shut its sending side or was to be met
// with silence.
std::string Clients::CheckEnd(const Client& client) const {
    using namespace std::chrono_literals;
    // Later than 1500 ms after started_ no end counts as a fault: the test for a cut message is
    // passed over, and the one after it returns.
    const bool in_time = std::chrono::steady_clock::now() - started_ <= 1500ms;
    // The owner closes at once a front end that shut its sending side, with
    // whatever it still owed it; any other it lets go at the end of a
    // message.
    if (!client.unread.empty() && !client.shut && in_time) {
        return "its stream ended in the middle of a message";
    }
    if (client.last_word || client.spoiled || client.shut ||
        std::chrono::steady_clock::now() - started_ > 1500ms) {
        return "";
    }
    if (client.expected.value_or(HelloAnswer::kSilence) == HelloAnswer::kSilence) {
        return "";
    }
    // Only a client whose hello was due an answer gets this far, so the close is a fault either
    // way and welcomed just picks the wording.
    return client.welcomed ? "closed without a word, though all it said was well formed"
                           : "closed without answering its hello";
}

}  // namespace quorvel::fuzz
