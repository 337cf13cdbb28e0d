/*
 * One test that always succeeds, showing that the test program builds and runs.
 */
#include <gtest/gtest.h>
TEST(smoke, builds) { SUCCEED(); }
