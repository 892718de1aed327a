#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program gets a Qt application object, so Qt's process, network and timer classes behave as
// in the product.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
