// Fast enumeration's cursor is the platform's plain C structure: the caller initialises it, and a
// declaration alone leaves garbage in it.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "standin/platform_test.h"

namespace {

using FastEnumerationTest = standin::PlatformTest;

TEST_F(FastEnumerationTest, TheCursorIsAPlainStructureTheCallerInitialises) {
  EXPECT_TRUE(std::is_trivially_default_constructible_v<NSFastEnumerationState>)
      << "a cursor that zeroes itself would hide a caller that forgets to";
  EXPECT_TRUE(std::is_standard_layout_v<NSFastEnumerationState>);
}

TEST_F(FastEnumerationTest, AZeroedCursorWalksTheArrayInBatchesAndAGarbageOneDoesNot) {
  void* pool = objc_autoreleasePoolPush();
  std::vector<NSObject*> objects;
  for (int i = 0; i < 5; ++i) objects.push_back(NSAutorelease(new NSObject()));
  NSArray* array = NSArray::arrayWithObjects(objects.data(), objects.size());

  NSFastEnumerationState state = {};
  NSObject* batch[2];
  std::vector<NSObject*> walked;
  while (const NSUInteger count =
             array->countByEnumeratingWithState(&state, batch, std::size(batch))) {
    walked.insert(walked.end(), state.itemsPtr, state.itemsPtr + count);
  }
  EXPECT_EQ(walked, objects);

  // What an uninitialised cursor on the stack may hold.
  NSFastEnumerationState garbage;
  std::memset(&garbage, 0xA5, sizeof garbage);
  EXPECT_EQ(array->countByEnumeratingWithState(&garbage, batch, std::size(batch)), 0u);
  objc_autoreleasePoolPop(pool);
}

}  // namespace
