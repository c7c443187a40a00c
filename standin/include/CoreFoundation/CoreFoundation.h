// The stand-in Core Foundation: CF types are platform objects, so CFRetain and CFRelease are retain
// and release of the object behind the reference.
#ifndef STANDIN_INCLUDE_COREFOUNDATION_COREFOUNDATION_H_
#define STANDIN_INCLUDE_COREFOUNDATION_COREFOUNDATION_H_

typedef const void* CFTypeRef;
// The platform's C truth value: 1 for true, 0 for false.
typedef unsigned char Boolean;

extern "C" {
CFTypeRef CFRetain(CFTypeRef object);
// Gives up one reference; a null argument is a fault on the platform and aborts here too.
void CFRelease(CFTypeRef object);
}

#endif  // STANDIN_INCLUDE_COREFOUNDATION_COREFOUNDATION_H_
