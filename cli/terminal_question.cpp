#include "terminal_question.h"

#include <cerrno>

#include "exit_codes.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace quorvel::cli {

Answer AskOnTerminal(Terminal& terminal, const std::string& question) {
    TerminalSurface& surface = terminal.surface();
    const platform::CtrlEvents& signals = terminal.signals();
    const int in = terminal.streams().in;
    const std::optional<Terminal::Clock::time_point> ends_at = terminal.ends_at();
    surface.Prompt(question);
    std::string typed;
    for (;;) {
        if (signals.first() != platform::CtrlEvent::kNone) {
            surface.Prompt("\n");  // the shell's prompt starts a line of its own
            return {std::nullopt, ExitBySignal(signals.first())};
        }
        if (ends_at && Terminal::Clock::now() >= *ends_at) {
            surface.Prompt("\n");
            surface.Fail("--timeout ran out");
            return {std::nullopt, kExitTimeout};
        }
        surface.Flush();
        if (!terminal
                 .Sleep(Driver::Wait{}, in, ends_at ? platform::MillisecondsUntil(*ends_at) : -1)
                 .extra) {
            continue;
        }
        char chunk[256];
        const long got = platform::ReadStream(in, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            return {};
        }
        typed.append(chunk, static_cast<std::size_t>(got));
        if (const std::size_t end = typed.find('\n'); end != std::string::npos) {
            return {typed.substr(0, end), std::nullopt};
        }
    }
}

std::variant<bool, int> ReplaceExisting(Terminal& terminal, const Invocation& invocation) {
    if (invocation.options.replace) {
        return *invocation.options.replace;
    }
    TerminalSurface& surface = terminal.surface();
    if (!platform::IsTerminal(terminal.streams().in) ||
        !platform::IsTerminal(terminal.streams().err)) {
        surface.Fail(invocation.file +
                     " exists: say --append or --replace (there is no terminal to ask)");
        return kExitUsage;
    }
    const Answer answer = AskOnTerminal(
        terminal, "quorvel-cli: " + invocation.file +
                      " exists. Replace it? Otherwise the dump is added to its end. [y/N] ");
    if (answer.end) {
        return *answer.end;
    }
    if (!answer.line) {
        surface.Prompt("\n");
        surface.Fail("no answer: nothing was dumped");
        return kExitUsage;
    }
    const std::string& typed = *answer.line;
    return !typed.empty() && (typed[0] == 'y' || typed[0] == 'Y');
}

}  // namespace quorvel::cli
