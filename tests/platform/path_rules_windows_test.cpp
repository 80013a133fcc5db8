// The rules of path_rules_windows.h where a slip would serve too much or
// too little: which names are devices, and which final paths are inside.
#include <gtest/gtest.h>

#include "platform/path_rules_windows.h"

namespace quorvel::test {
namespace {

// The rows show which part of a name decides: what stands before the first dot or colon, with
// trailing spaces dropped and case ignored, so "com1 .txt" is COM1 while ".con" is not CON. A port
// takes exactly one digit, and the superscripts U+00B9 and U+00B3 count as digits where U+2074
// does not; COM10 and a bare COM are ordinary names.
TEST(DeviceName, TakesWhatWindowsOpensAsADeviceAndNothingElse) {
    const struct {
        const wchar_t* name;
        bool device;
    } cases[] = {
        {L"CON", true},         {L"con", true},        {L"nul.txt", true},
        {L"NUL.tar.gz", true},  {L"COM1 ", true},      {L"COM1.", true},
        {L"com1 .txt", true},   {L"LPT0", true},       {L"lpt9.log", true},
        {L"AUX", true},         {L"prn", true},        {L"CONIN$", true},
        {L"conout$.txt", true}, {L"COM\u00B9", true},  {L"LPT\u00B3.x", true},
        {L"CON:", true},        {L"CONSOLE", false},   {L"COM10", false},
        {L"COM", false},        {L"COMA", false},      {L"nullish.txt", false},
        {L"con_", false},       {L"xnul", false},      {L".con", false},
        {L"CONIN", false},      {L"COM\u2074", false},
    };
    for (const auto& c : cases) {
        // Printed escaped, so that a row with a superscript digit can be told apart in a failure.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(platform::DeviceName(c.name), c.device);
    }
}

// A shared beginning is not enough: "rootbeer" starts with "root", but a separator or the end must
// follow. A folder that already ends in a separator needs no second one, case is ignored, and an
// empty folder holds nothing.
TEST(InsideFolder, IsTheFolderOrBelowItAndNeverBesideIt) {
    const struct {
        const wchar_t* folder;
        const wchar_t* path;
        bool inside;
    } cases[] = {
        {L"\\Device\\V1\\root", L"\\Device\\V1\\root", true},
        {L"\\Device\\V1\\root", L"\\Device\\V1\\root\\a\\b", true},
        {L"\\Device\\V1\\root", L"\\DEVICE\\v1\\ROOT\\a", true},
        {L"\\Device\\V1\\root", L"\\Device\\V1\\rootbeer", false},
        {L"\\Device\\V1\\root", L"\\Device\\V1\\root-evil\\a", false},
        {L"\\Device\\V1\\root", L"\\Device\\V1\\roo", false},
        {L"\\Device\\V1\\root", L"\\Device\\V1", false},
        {L"\\Device\\V1\\root", L"\\Device\\V2\\root\\a", false},
        {L"\\Device\\V1\\", L"\\Device\\V1\\a", true},
        {L"", L"\\Device\\V1\\a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(platform::InsideFolder(c.folder, c.path), c.inside);
    }
}

}  // namespace
}  // namespace quorvel::test
