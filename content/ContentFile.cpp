/*
 * Opens content files under one shared rule and reads them. openByContentRule opens the name
 * without blocking, accepts only a regular file it can lock exclusively, and then switches the
 * descriptor back to blocking reads. ContentFile holds that descriptor and lock until it is
 * destroyed, and its read() is built on pread. readContentFile uses ContentFile to read a whole
 * file into memory within a byte limit.
 */
#include "content/ContentFile.h"

#include "content/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pikora {

OpenedFile openByContentRule(const std::string& fileName)
{
    OpenedFile opened;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Only a name that does not exist counts as missing; other failures, such as no access,
        // leave missing false.
        opened.missing = errno == ENOENT || errno == ENOTDIR;
        return opened;
    }
    struct stat st = {};
    int locked = -1;
    // A non-regular file, or a failed fstat, is never locked, so locked stays -1 and the
    // descriptor is closed below. An interrupted flock is retried; a file already locked elsewhere
    // fails at once.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
    }
    // Once it is known to be a regular file, reads may wait as usual.
    const int flags = locked == 0 ? ::fcntl(fd, F_GETFL) : -1;
    // Both a refused file and a failed fcntl end here with fd -1.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    opened.size = static_cast<std::uint64_t>(st.st_size);
    return opened;
}

bool hasExtension(std::string_view fileName, std::string_view extension)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    // The dot is searched for only after the last '/', so "Pics.v2/title" has no extension. For
    // "Pics/Title.BMP", ext is ".BMP", which matches ".bmp".
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view ext = base.substr(dot);
    if (ext.size() != extension.size())
        return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        // Only ASCII capitals are lowered, so extension must already be lower case.
        const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
        if (c != extension[i])
            return false;
    }
    return true;
}

ContentFile::ContentFile(const std::string& fileName)
{
    const OpenedFile opened = openByContentRule(fileName);
    if (opened.fd < 0)
        throw EFOpenError(cannotOpenText(fileName));
    m_fd = opened.fd;
    m_size = opened.size;
}

ContentFile::~ContentFile()
{
    ::close(m_fd); // also drops the flock
}

std::size_t ContentFile::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const
{
    std::size_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's file offset alone, which lets read stay const. Short reads
        // are continued until got is 0, the end of the file.
        const ssize_t got = ::pread(m_fd, buffer + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(std::string(texts::StreamRead));
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::optional<std::vector<std::uint8_t>> readContentFile(const std::string& fileName, std::uint64_t maxBytes)
{
    const ContentFile file(fileName);
    const std::uint64_t size = file.size();
    if (size > maxBytes)
        return std::nullopt;

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // The vector shrinks if the file shrank after it was opened.
    bytes.resize(file.read(0, bytes.data(), bytes.size()));
    if (bytes.size() == size) {
        // The file may have grown since it was opened: take the rest, within
        // the limit.
        std::uint8_t chunk[4096];
        for (;;) {
            const std::size_t got = file.read(bytes.size(), chunk, sizeof chunk);
            if (got == 0)
                break;
            // Growth past maxBytes discards everything read and returns nullopt.
            if (bytes.size() + got > maxBytes)
                return std::nullopt;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    }
    return bytes;
}

} // namespace pikora
