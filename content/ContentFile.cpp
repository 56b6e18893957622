#include "content/ContentFile.h"

#include "content/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pikora {

ContentFile::ContentFile(const std::string& fileName)
    : m_fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
{
    if (m_fd < 0)
        throw EFOpenError(cannotOpenText(fileName));
    struct stat st {};
    int locked = -1;
    if (::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
    }
    if (locked != 0) {
        ::close(m_fd);
        throw EFOpenError(cannotOpenText(fileName));
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
}

ContentFile::~ContentFile()
{
    ::close(m_fd); // also drops the flock
}

std::size_t ContentFile::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const
{
    std::size_t done = 0;
    while (done < n) {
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

std::optional<std::vector<std::uint8_t>> readContentFile(const std::string& fileName,
                                                         std::uint64_t maxBytes)
{
    const ContentFile file(fileName);
    const std::uint64_t size = file.size();
    if (size > maxBytes)
        return std::nullopt;

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    bytes.resize(file.read(0, bytes.data(), bytes.size()));
    if (bytes.size() == size) {
        // The file may have grown since it was opened: take the rest, within
        // the limit.
        std::uint8_t chunk[4096];
        for (;;) {
            const std::size_t got = file.read(bytes.size(), chunk, sizeof chunk);
            if (got == 0)
                break;
            if (bytes.size() + got > maxBytes)
                return std::nullopt;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    }
    return bytes;
}

} // namespace pikora
