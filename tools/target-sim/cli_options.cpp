/*
 * Turns the command line into a filled CliOptions in one pass from left to right. Two tables map
 * each flag to a small function that writes straight into the result: one for flags that stand
 * alone, one for flags that take the next argument. The first unknown flag, absent value or bad
 * value ends the pass with a message and no options. A repeated flag simply overwrites the earlier
 * setting.
 */
#include "cli_options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace quorvel::sim {
namespace {

// Accepts decimal and 0x-prefixed hexadecimal, as ports are often written in hex.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out) {
    // strtoul turns an empty text into 0 without an error, so it has to be caught here.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an old error would reject a good
    // number.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // The minus sign is refused separately because strtoul accepts it and wraps the result around
    // to a large unsigned value. The test on end rejects trailing text such as "80x". On failure
    // the caller's number is left as it was.
    if (errno != 0 || *end != '\0' || value > max || text.front() == '-') {
        return false;
    }
    *out = value;
    return true;
}

}  // namespace

// The defaults in brackets are plain text and not taken from SimConfig, so they must be changed
// together with it.
std::string Usage() {
    return "usage: quorvel-target-sim [options]\n"
           "  --address A        address the target listens on (127.0.0.1)\n"
           "  --request-port N   TCP port for the host's request connection (0x4711)\n"
           "  --command-port N   UDP port for command datagrams (0x4712)\n"
           "  --host A           address of the host's log port (127.0.0.1)\n"
           "  --host-port N      the host's log port (0x4712)\n"
           "  --chunk N          read size when loading a program (4096)\n"
           "  --strict           exit with status 1 on the first malformed packet\n"
           "  --passive          record commands without acting on them\n"
           "  --quiet            do not echo output lines and commands\n"
           "Lines on stdin are requests to the host; type 'help' for the list.\n";
}

std::optional<CliOptions> ParseCli(int argc, char** argv, std::string* error) {
    CliOptions options;
    SimConfig& config = options.config;
    const std::map<std::string, std::function<void()>> switches{
        {"--strict", [&] { config.strict = true; }},
        {"--passive", [&] { config.act_as_loader = false; }},
        {"--quiet", [&] { options.quiet = true; }},
        {"--help", [&] { options.help = true; }},
    };
    const std::map<std::string, std::function<bool(const std::string&)>> valued{
        {"--address", [&](const std::string& v) { return config.address = v, true; }},
        {"--host", [&](const std::string& v) { return config.host_address = v, true; }},
        {"--request-port",
         [&](const std::string& v) {
             unsigned long n = 0;
             // The comma makes the result true whatever was assigned; without it, port 0 would
             // count as a bad value.
             return ParseNumber(v, 0xFFFF, &n) && (config.request_port = n, true);
         }},
        {"--command-port",
         [&](const std::string& v) {
             unsigned long n = 0;
             return ParseNumber(v, 0xFFFF, &n) && (config.command_port = n, true);
         }},
        {"--host-port",
         [&](const std::string& v) {
             unsigned long n = 0;
             return ParseNumber(v, 0xFFFF, &n) && (config.host_log_port = n, true);
         }},
        {"--chunk",
         [&](const std::string& v) {
             unsigned long n = 0;
             return ParseNumber(v, 1u << 20, &n) && n > 0 && (config.read_chunk = n, true);
         }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (const auto s = switches.find(flag); s != switches.end()) {
            s->second();
            continue;
        }
        const auto v = valued.find(flag);
        if (v == valued.end()) {
            *error = "unknown option " + flag;
            return std::nullopt;
        }
        // The next argument is taken as the value even if it looks like a flag: "--host --quiet"
        // sets the host to "--quiet".
        if (i + 1 >= argc) {
            *error = flag + " needs a value";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (!v->second(value)) {
            *error = "bad value for " + flag + ": " + value;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace quorvel::sim
