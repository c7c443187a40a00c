// The main function of the test binaries that use the library's transport: gtest's, with the
// transport cleaned before every test.
#include <gtest/gtest.h>

#include "support/clean_transport.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new kz::testing::CleanTransportBetweenTests());
  return RUN_ALL_TESTS();
}
