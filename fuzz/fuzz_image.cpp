// Decodes and checks an arbitrary 8192-byte image (shorter inputs are
// padded with zeros, longer ones cut), then imports every record as the
// read completion does. Every record must hold its bytes from the planes,
// and the defect counter must agree with the statuses.

#include "keybase/Kdb.h"
#include "keybase/v2m_bc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static v2m_bc codec(nullptr);
    static Kdb list;

    // Exactly the image size on the heap, so that a read past it is caught.
    std::unique_ptr<unsigned char[]> image(new unsigned char[ImageSize]());
    std::memcpy(image.get(), data, std::min<std::size_t>(size, ImageSize));

    codec.SetImage(image.get());
    std::uint16_t defects = 0;
    unsigned counted = 0;
    unsigned k = 0;
    for (bool end = codec.ReadRecord(false); !end; end = codec.ReadRecord(true), ++k)
    {
        if (k >= static_cast<unsigned>(RecordsPerImage))
            __builtin_trap();
        for (std::size_t n = 0; n < KeyRecordSize; ++n)
            if (codec.record.bytes[n] != image[ImageHeaderSize + RecordsPerImage * n + k])
                __builtin_trap();
        unsigned char status = 0xEE;
        codec.CheckRecord(status, &defects);
        if ((status & ~(StatusEmpty | StatusBadCrc | StatusBadType)) != 0)
            __builtin_trap();
        counted += (status & (StatusBadCrc | StatusBadType)) != 0;
    }
    if (k != static_cast<unsigned>(RecordsPerImage) || defects != counted)
        __builtin_trap();

    list.Clear();
    for (bool end = codec.ReadRecord(false); !end; end = codec.ReadRecord(true))
        list.StoreKey(&codec.record);
    if (list.keyCount != RecordsPerImage)
        __builtin_trap();
    return 0;
}
