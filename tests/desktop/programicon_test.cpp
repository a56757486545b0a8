/*
 * Checks the program icon's sizes and its 32-pixel picture, then that a newly built window reports
 * the same sizes.
 */
#include "desktop/programicon.h"
#include "support/windowtest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestrim;
using ::testing::IsSupersetOf;

TEST(ProgramIcon, ComesInEverySizeDrawnAndIsTheWindowsIcon)
{
    const QIcon icon = programIcon();
    EXPECT_THAT(icon.availableSizes(),
                IsSupersetOf({QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(256, 256)}));
    // Drawn, not blank: most of the 32 × 32 picture is opaque.
    const QImage picture = icon.pixmap(32).toImage();
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            opaque += qAlpha(picture.pixel(x, y)) == 255;
    // At least 513 pixels must have alpha 255; partly transparent edge pixels do not count.
    EXPECT_GT(opaque, 32 * 32 / 2);

    test::StartFolder start;
    test::RecordingDesktop desktop;
    Form1 form(desktop, start.path());
    // Compares the size lists, not the pictures themselves.
    EXPECT_EQ(form.windowIcon().availableSizes(), icon.availableSizes());
}
