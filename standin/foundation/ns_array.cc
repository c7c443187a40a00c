/*
 * An immutable array built from a copy of the given pointers. Enumeration hands the objects out in
 * batches copied into the caller's buffer.
 */
#include <Foundation/NSArray.h>

#include <algorithm>
#include <utility>

NSArray* NSArray::arrayWithObjects(NSObject* const* objects, NSUInteger count) {
  return NSAutorelease(new NSArray(std::vector<NSObject*>(objects, objects + count)));
}

NSArray* NSArray::array() { return NSAutorelease(new NSArray({})); }

NSArray::NSArray(std::vector<NSObject*> objects) : objects_(objects.begin(), objects.end()) {}

NSArray::~NSArray() = default;

NSUInteger NSArray::count() const { return objects_.size(); }

NSObject* NSArray::firstObject() const {
  return objects_.empty() ? nullptr : objects_.front().get();
}

// at() throws std::out_of_range for an index past the end.
NSObject* NSArray::objectAtIndex(NSUInteger index) const { return objects_.at(index).get(); }

NSUInteger NSArray::countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                                NSUInteger length) const {
  // state->state holds the index of the next object to hand out. With 5 objects and a buffer of 2,
  // successive calls return 2, 2, 1, then 0.
  const NSUInteger start = state->state;
  if (start >= objects_.size() || length == 0) return 0;
  const NSUInteger batch = std::min<NSUInteger>(length, objects_.size() - start);
  std::copy_n(objects_.begin() + static_cast<long>(start), batch, buffer);
  state->itemsPtr = buffer;
  state->mutationsPtr = &mutations_;
  state->state = start + batch;
  return batch;
}
