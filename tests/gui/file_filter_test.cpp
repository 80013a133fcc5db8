/*
 * Checks that the system's pipe-separated pairs of label and pattern become one string in Qt's
 * form, with entries joined by double semicolons, *.* turned into * and several patterns in an
 * entry separated by spaces.
 */
#include <gtest/gtest.h>

#include "file_dialog.h"

namespace quorvel {
namespace {

TEST(QtNameFiltersTest, TurnsTheSystemsFiltersIntoQtsForm) {
    const struct {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"Elf files (*.elf)|*.elf|IRX files (*.irx)|*.irx|All files (*.*)|*.*",
         "Elf files (*.elf);;IRX files (*.irx);;All files (*)"},
        {"Text files(*.txt)|*.txt|All files (*.*)|*.*", "Text files (*.txt);;All files (*)"},
        {"All files (*.*)|*.*", "All files (*)"},
        {"Images|*.png;*.bmp", "Images (*.png *.bmp)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtNameFilters(c.filter).toStdString(), c.qt);
    }
}

}  // namespace
}  // namespace quorvel
