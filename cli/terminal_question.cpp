/*
 * Prompts on standard error and waits in one poll loop for a typed line, a signal, the deadline or
 * room in the output streams. Signals and the deadline are looked at on top of each round, so the
 * code after the poll only records what happened. The dump question builds on that loop and turns
 * its answer into a choice or an exit status.
 */
#include "terminal_question.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "exit_codes.h"
#include "platform/clock.h"

namespace quorvel::cli {
namespace {

// A negative descriptor makes poll skip the entry, so a failed stream cannot wake the loop over
// and over.
pollfd Watch(const OutputQueue& queue) {
    const bool open = queue.state() == OutputQueue::State::kOpen;
    return pollfd{open ? queue.watch_fd() : -1, static_cast<short>(queue.pending() ? POLLOUT : 0),
                  0};
}

}  // namespace

Answer AskOnTerminal(const std::string& question, TerminalSurface& surface, int in,
                     CaughtSignals& signals,
                     std::optional<std::chrono::steady_clock::time_point> ends_at) {
    surface.Prompt(question);
    std::string typed;
    for (;;) {
        if (signals.first() != 0) {
            surface.Prompt("\n");  // the shell's prompt starts a line of its own
            return {std::nullopt, ExitBySignal(signals.first())};
        }
        if (ends_at && std::chrono::steady_clock::now() >= *ends_at) {
            surface.Prompt("\n");
            surface.Fail("--timeout ran out");
            return {std::nullopt, kExitTimeout};
        }
        surface.Flush();
        pollfd fds[] = {
            {signals.fd(), POLLIN, 0}, Watch(surface.out()), Watch(surface.err()), {in, POLLIN, 0}};
        // Without a deadline the wait is unlimited. If a signal interrupts the poll, the zeroed
        // revents lead back to the checks above.
        poll(fds, 4, ends_at ? platform::MillisecondsUntil(*ends_at) : -1);
        if (fds[0].revents != 0) {
            signals.Read();
        }
        surface.out().Polled(fds[1].revents);
        surface.err().Polled(fds[2].revents);
        if (fds[3].revents == 0) {
            continue;
        }
        char chunk[256];
        const ssize_t got = read(in, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // End of input or a read error leaves both fields empty, and a line begun but not finished
        // is discarded.
        if (got <= 0) {
            return {};
        }
        typed.append(chunk, static_cast<std::size_t>(got));
        // A line may arrive over several reads, so the search covers all that was gathered.
        if (const std::size_t end = typed.find('\n'); end != std::string::npos) {
            return {typed.substr(0, end), std::nullopt};
        }
    }
}

std::variant<bool, int> ReplaceExisting(
    const Invocation& invocation, TerminalSurface& surface, const Streams& streams,
    CaughtSignals& signals, std::optional<std::chrono::steady_clock::time_point> ends_at) {
    if (invocation.options.replace) {
        return *invocation.options.replace;
    }
    // Both ends must be a terminal: the question goes to one and the answer comes from the other.
    if (isatty(streams.in) == 0 || isatty(streams.err) == 0) {
        surface.Fail(invocation.file +
                     " exists: say --append or --replace (there is no terminal to ask)");
        return kExitUsage;
    }
    const Answer answer =
        AskOnTerminal("quorvel-cli: " + invocation.file +
                          " exists. Replace it? Otherwise the dump is added to its end. [y/N] ",
                      surface, streams.in, signals, ends_at);
    // Tested before the line, which is empty in this case too.
    if (answer.end) {
        return *answer.end;
    }
    if (!answer.line) {
        surface.Prompt("\n");
        surface.Fail("no answer: nothing was dumped");
        return kExitUsage;
    }
    const std::string& typed = *answer.line;
    // Just the first character counts: "yes" replaces, while an empty line or " y" appends.
    return !typed.empty() && (typed[0] == 'y' || typed[0] == 'Y');
}

}  // namespace quorvel::cli
