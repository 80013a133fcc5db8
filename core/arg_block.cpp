/*
 * Packs a program path and its arguments into the zero-filled block a run carries. One builder
 * splits a single argument text at its spaces; the other takes words already separated. Both
 * refuse what does not fit.
 */
#include "arg_block.h"

#include <algorithm>
#include <cctype>

#include "host_path.h"

namespace quorvel {

bool IsIrxPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string ending = path.substr(dot);
    // The - 1 leaves out the literal's terminator. Lengths must match too, so ".irx2" fails.
    return std::equal(
        ending.begin(), ending.end(), std::begin(".irx"), std::end(".irx") - 1,
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::optional<ArgBlock> BuildArgBlock(const std::string& path, const std::string& args) {
    // Both are C strings to the target: a zero byte would end them there.
    const std::string file(path.c_str());
    const std::string words(args.c_str());
    const std::string text = HostPath(file) + words;
    if (text.size() + 1 > kArgBlockSize) {
        return std::nullopt;
    }
    ArgBlock block;
    block.irx = IsIrxPath(file);
    std::copy(text.begin(), text.end(), block.bytes.begin());
    // Splitting starts after the path, so spaces in the path survive: "a b.elf" with " x y" gives
    // argc 3.
    const std::size_t args_start = kHostPrefix.size() + file.size();
    for (std::size_t i = args_start; i < text.size(); ++i) {
        if (block.bytes[i] == ' ') {
            block.bytes[i] = 0;
            ++block.argc;
        }
    }
    return block;
}

std::optional<ArgBlock> BuildArgvBlock(const std::string& path,
                                       const std::vector<std::string>& words) {
    ArgBlock block;
    block.irx = IsIrxPath(path);
    std::size_t at = 0;
    const auto put = [&](const std::string& text) {
        // Each string and its terminator must fit; a zero inside would end it early.
        const std::string c_text(text.c_str());
        // The + 1 counts the terminator, which is already there because the block starts zeroed.
        // An empty word still takes one byte.
        if (at + c_text.size() + 1 > kArgBlockSize) {
            return false;
        }
        std::copy(c_text.begin(), c_text.end(), block.bytes.begin() + at);
        at += c_text.size() + 1;
        return true;
    };
    if (!put(HostPath(path))) {
        return std::nullopt;
    }
    for (const std::string& word : words) {
        if (!put(word)) {
            return std::nullopt;
        }
    }
    // The 1 is the path; a word with spaces inside still counts once.
    block.argc = static_cast<std::int32_t>(1 + words.size());
    return block;
}

}  // namespace quorvel
