// Placeholder so the test tree builds; replaced by the real tests.
#include <gtest/gtest.h>
TEST(Build, Links) { SUCCEED(); }
