#ifndef TESTS_SUPPORT_KEYFIXTURES_H
#define TESTS_SUPPORT_KEYFIXTURES_H

#include "keybase/KeyRecord.h"

#include <initializer_list>

// A record of the bytes given, in order; the rest are zero.
KeyRecord Key(std::initializer_list<unsigned char> bytes);

#endif
