#include "arg_block.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorvel {
namespace {

constexpr char kHost[] = "host:";

bool IsIrx(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string ending = path.substr(dot);
    return std::equal(
        ending.begin(), ending.end(), std::begin(".irx"), std::end(".irx") - 1,
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::optional<ArgBlock> BuildArgBlock(const std::string& path, const std::string& args) {
    // Both are C strings to the target: a zero byte would end them there.
    const std::string file(path.c_str());
    const std::string words(args.c_str());
    const std::string text = kHost + file + words;
    if (text.size() + 1 > kArgBlockSize) {
        return std::nullopt;
    }
    ArgBlock block;
    block.irx = IsIrx(file);
    std::copy(text.begin(), text.end(), block.bytes.begin());
    const std::size_t args_start = std::strlen(kHost) + file.size();
    for (std::size_t i = args_start; i < text.size(); ++i) {
        if (block.bytes[i] == ' ') {
            block.bytes[i] = 0;
            ++block.argc;
        }
    }
    return block;
}

}  // namespace quorvel
