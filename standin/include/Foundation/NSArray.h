// NSArray: an immutable ordered list that holds a reference to each of its objects.
#ifndef STANDIN_INCLUDE_FOUNDATION_NSARRAY_H_
#define STANDIN_INCLUDE_FOUNDATION_NSARRAY_H_

#include <vector>

#include "Foundation/NSObject.h"
#include "objc/strong_ref.h"

// The cursor of a fast enumeration, a plain C structure: the caller zeroes it before the first
// call (`NSFastEnumerationState state = {};`); a declaration alone leaves it uninitialised.
struct NSFastEnumerationState {
  unsigned long state;
  NSObject** itemsPtr;
  unsigned long* mutationsPtr;
  unsigned long extra[5];
};

class NSArray : public NSObject {
 public:
  // An autoreleased array of the `count` objects at `objects`, each retained.
  static NSArray* arrayWithObjects(NSObject* const* objects, NSUInteger count);
  static NSArray* array();

  explicit NSArray(std::vector<NSObject*> objects);
  ~NSArray() override;

  NSUInteger count() const;
  // The first object, or null for an empty array.
  NSObject* firstObject() const;
  NSObject* objectAtIndex(NSUInteger index) const;

  // Fast enumeration: fills `state->itemsPtr` with the next batch and returns its size; 0 at the
  // end. Reads `state` as the caller left it: a cursor that was not zeroed yields what its
  // garbage says (usually nothing).
  NSUInteger countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                         NSUInteger length) const;

 private:
  std::vector<objc::StrongRef<NSObject>> objects_;
  mutable unsigned long mutations_ = 0;
};

#endif  // STANDIN_INCLUDE_FOUNDATION_NSARRAY_H_
