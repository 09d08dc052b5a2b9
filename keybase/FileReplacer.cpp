#include "keybase/FileReplacer.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <random>

namespace
{
// Closes a descriptor when it goes.
class Descriptor
{
public:
    explicit Descriptor(int value = -1) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes all the bytes at the descriptor's position, over short writes.
bool WriteAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            if (done == 0)
                errno = EIO;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// A name beside the file for the new content: the file's name followed by
// six letters or digits.
std::string TemporaryName(const std::string& base, std::mt19937& random)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    std::string name = base;
    for (int i = 0; i < 6; ++i)
        name += letters[pick(random)];
    return name;
}

// Whether the file has extended attributes (an access control list is one)
// that a new file would not have.
bool HasAttributes(int fd)
{
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    return size > 0;
}
}

FileReplacer::FileReplacer(const wxString& path) : path(path)
{
}

FileReplacer::~FileReplacer()
{
    if (fd >= 0)
        ::close(fd);
}

bool FileReplacer::Fail(const wxString& format, int error)
{
    errno = error;
    wxLogSysError(format, path);
    return false;
}

bool FileReplacer::Prepare()
{
    const wxCharBuffer name = path.fn_str();
    if (!name.data() || !*name.data())
        return Fail(_("can't open file '%s'"), ENOENT);
    // Appending, so that an existing file is not changed yet; without
    // waiting, so that a FIFO nobody reads is refused at once.
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = ::open(name.data(), flags);
    if (fd < 0 && errno == ENOENT)
    {
        fd = ::open(name.data(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST)
        {
            // A link to a file that is not there yet: its target is made.
            struct stat link;
            if (::lstat(name.data(), &link) == 0 && S_ISLNK(link.st_mode))
                fd = ::open(name.data(), flags | O_CREAT, 0666);
        }
        if (fd < 0)
            return Fail(_("can't create file '%s'"), errno);
        created = true;
    }
    if (fd < 0)
        return Fail(_("can't open file '%s'"), errno);

    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        const int error = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        fd = -1;
        created = false;
        return Fail(_("can't open file '%s'"), error);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return true;
}

bool FileReplacer::CurrentName(std::string& name) const
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0 || buffer[0] != '/')
        return false;
    name.assign(buffer, static_cast<std::size_t>(length));
    struct stat now;
    return ::lstat(name.c_str(), &now) == 0 && S_ISREG(now.st_mode) && SameFile(now, opened);
}

void FileReplacer::RemoveCreated()
{
    std::string name;
    if (created && CurrentName(name))
        ::unlink(name.c_str());
    created = false;
}

bool FileReplacer::Replace(const void* data, std::size_t size)
{
    if (fd < 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    const Swap swapped = ReplaceByRename(bytes, size);
    if (swapped == Swap::Done)
        return true;
    if (swapped == Swap::NotPossible && WriteInPlace(bytes, size))
        return true;
    RemoveCreated();
    return false;
}

FileReplacer::Swap FileReplacer::ReplaceByRename(const char* bytes, std::size_t size)
{
    struct stat now;
    if (::fstat(fd, &now) != 0 || now.st_nlink != 1 || HasAttributes(fd))
        return Swap::NotPossible;
    std::string name;
    if (!CurrentName(name))
        return Swap::NotPossible;
    const std::size_t slash = name.rfind('/');
    const std::string folderName = slash == 0 ? std::string("/") : name.substr(0, slash);
    const std::string base = name.substr(slash + 1);
    Descriptor folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat there;
    if (folder.fd < 0 || ::fstatat(folder.fd, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(there, opened))
        return Swap::NotPossible;

    std::mt19937 random(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (static_cast<long long>(::getpid()) << 16)));
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt)
    {
        temporary = TemporaryName(base, random);
        file.fd = ::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file.fd < 0 && errno != EEXIST)
            break;
    }
    // A folder that takes no new file: the file is written in place.
    if (file.fd < 0)
        return Swap::NotPossible;

    // The new file gets the old one's owner, group and mode (the mode after
    // the owner, which clears the set-id bits), or the swap is not made.
    struct stat made;
    bool same = ::fstat(file.fd, &made) == 0;
    if (same && (made.st_uid != now.st_uid || made.st_gid != now.st_gid))
        same = ::fchown(file.fd, now.st_uid, now.st_gid) == 0;
    same = same && ::fchmod(file.fd, now.st_mode & 07777) == 0;
    if (!same)
    {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return Swap::NotPossible;
    }

    // On the disk before it takes the name, so that a crash leaves one of
    // the two contents.
    bool written = WriteAll(file.fd, bytes, size) && ::fsync(file.fd) == 0;
    int error = errno;
    if (::close(file.fd) != 0 && written)
    {
        written = false;
        error = errno;
    }
    file.fd = -1;
    if (!written)
    {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        Fail(_("Write error on file '%s'"), error);
        return Swap::Failed;
    }
    if (::renameat(folder.fd, temporary.c_str(), folder.fd, base.c_str()) != 0)
    {
        error = errno;
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        // A shared folder may refuse to let this user replace the name.
        if (error == EPERM || error == EACCES)
            return Swap::NotPossible;
        Fail(_("can't commit changes to file '%s'"), error);
        return Swap::Failed;
    }
    // The new name on the disk too.
    if (::fsync(folder.fd) != 0)
    {
        created = false;   // the new content is in place; nothing is removed
        Fail(_("failed to flush the file '%s'"), errno);
        return Swap::Failed;
    }
    return Swap::Done;
}

bool FileReplacer::WriteInPlace(const char* bytes, std::size_t size)
{
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_APPEND) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 ||
        !WriteAll(fd, bytes, size) || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return Fail(_("Write error on file '%s'"), errno);
    if (::fsync(fd) != 0)
        return Fail(_("failed to flush the file '%s'"), errno);
    return true;
}
