// kb_mkdevice: writes the 8192-byte memory file of an emulated DS1996 from a
// key text file, so that a read of the device finds those keys.
//
// The key lines are those the program saves (16 hexadecimal digits, a blank,
// the type in two digits, the type word). They are parsed without the CRC8
// check, so that defective records can be laid down on purpose.

#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"

#include <wx/string.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const char Usage[] =
    "usage: kb_mkdevice [--layout read|written|clear] KEYFILE DEVICEFILE\n"
    "       kb_mkdevice --layout clear DEVICEFILE\n"
    "\n"
    "Writes DEVICEFILE, the 8192-byte memory of an emulated DS1996, from the\n"
    "key lines of KEYFILE (as the program saves them; CRC8 not checked).\n"
    "\n"
    "  --layout read     the keys as the program reads an image (default):\n"
    "                    byte n of record k at offset 7 + 909 * n + k; every\n"
    "                    other byte, empty slots included, is FF\n"
    "  --layout written  the image as the program writes the keys\n"
    "  --layout clear    the pattern the program's clear command writes\n"
    "                    (no KEYFILE)\n";

enum class Layout
{
    Read,
    Written,
    Clear
};

// Loads the key lines into the list; false (with a message) on a line that
// gives no key. Empty lines are skipped.
bool LoadKeys(const char* path, Kdb& keys)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "kb_mkdevice: cannot read %s\n", path);
        return false;
    }
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        unsigned char status = 0;
        keys.KeyFromText(wxString::FromUTF8(line.c_str()), false, status);
        if (status != 0)
        {
            std::fprintf(stderr, "kb_mkdevice: %s:%u: not a key line (status %u): %s\n", path, number,
                         static_cast<unsigned>(status), line.c_str());
            return false;
        }
    }
    return true;
}

void LayOutRead(const Kdb& keys, unsigned char* image)
{
    std::memset(image, 0xFF, ImageSize);
    for (unsigned k = 0; k < keys.keyCount; ++k)
        for (unsigned n = 0; n < KeyRecordSize; ++n)
            image[ImageHeaderSize + RecordsPerImage * n + k] = keys.keys[k].bytes[n];
}

void LayOutWritten(v2m_bc& codec, const Kdb& keys, unsigned char* image)
{
    codec.InitImage(image, codec.timeMode);
    for (unsigned i = 0; i < keys.keyCount; ++i)
        codec.PutRecord(image + KeyRecordSize * i, &keys.keys[i]);
    codec.SetChecksum(image);
}
}

int main(int argc, char** argv)
{
    Layout layout = Layout::Read;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--layout" && i + 1 < argc)
        {
            const std::string name = argv[++i];
            if (name == "read")
                layout = Layout::Read;
            else if (name == "written")
                layout = Layout::Written;
            else if (name == "clear")
                layout = Layout::Clear;
            else
            {
                std::fputs(Usage, stderr);
                return 2;
            }
        }
        else if (arg == "-h" || arg == "--help")
        {
            std::fputs(Usage, stdout);
            return 0;
        }
        else if (!arg.empty() && arg[0] == '-')
        {
            std::fputs(Usage, stderr);
            return 2;
        }
        else
            files.push_back(argv[i]);
    }
    const std::size_t wanted = layout == Layout::Clear ? 1 : 2;
    if (files.size() != wanted)
    {
        std::fputs(Usage, stderr);
        return 2;
    }

    Kdb keys;
    keys.Init(nullptr);
    if (layout != Layout::Clear && !LoadKeys(files[0], keys))
        return 1;
    if (keys.keyCount > RecordsPerImage)
    {
        std::fprintf(stderr, "kb_mkdevice: %u keys, a DS1996 takes at most %d\n",
                     static_cast<unsigned>(keys.keyCount), RecordsPerImage);
        return 1;
    }

    std::vector<unsigned char> image(ImageSize);
    v2m_bc imageCodec(nullptr);
    switch (layout)
    {
    case Layout::Read:
        LayOutRead(keys, image.data());
        break;
    case Layout::Written:
        LayOutWritten(imageCodec, keys, image.data());
        break;
    case Layout::Clear:
        imageCodec.ClearImage(image.data());
        break;
    }

    const char* out = files.back();
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), ImageSize);
    file.close();
    if (!file)
    {
        std::fprintf(stderr, "kb_mkdevice: cannot write %s\n", out);
        return 1;
    }
    std::printf("kb_mkdevice: %s: %u keys, %d bytes\n", out, static_cast<unsigned>(keys.keyCount), ImageSize);
    return 0;
}
