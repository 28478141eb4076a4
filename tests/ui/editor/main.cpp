// The editor's tests run with a plain QApplication: no application object of the program, no
// failure display, no window but the boxes they make.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
