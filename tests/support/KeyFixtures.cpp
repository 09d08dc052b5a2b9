#include "support/KeyFixtures.h"

KeyRecord Key(std::initializer_list<unsigned char> bytes)
{
    KeyRecord r{};
    std::size_t i = 0;
    for (unsigned char b : bytes)
        r.bytes[i++] = b;
    return r;
}
