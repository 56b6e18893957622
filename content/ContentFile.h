#pragma once
// The open rule that every content file load shares.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pikora {

// A content file opened by the one open rule: fileName (relative to the
// working directory) is opened read-only and held under a non-blocking
// exclusive advisory lock (flock) until this is destroyed, so a file that
// another program holds locked fails like a missing one. Only regular files
// open; the open itself is non-blocking, so a FIFO or device under a content
// name fails at once instead of hanging.
//
// Throws EFOpenError(cannotOpenText(fileName)) when the file cannot be opened.
class ContentFile {
public:
    explicit ContentFile(const std::string& fileName);
    ~ContentFile();
    ContentFile(const ContentFile&) = delete;
    ContentFile& operator=(const ContentFile&) = delete;

    // The size when it was opened.
    std::uint64_t size() const { return m_size; }
    // Reads up to n bytes at offset; fewer only at the end of the file.
    // Throws EReadError(texts::StreamRead) when reading fails.
    std::size_t read(std::uint64_t offset, std::uint8_t* buffer, std::size_t n) const;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Reads the whole of the content file fileName by ContentFile's open rule,
// afresh on every call; the lock is released before this returns.
//
// Throws as ContentFile does. Returns std::nullopt, having read nothing, when
// the file is larger than maxBytes by its size, or when it grows past
// maxBytes while being read.
std::optional<std::vector<std::uint8_t>> readContentFile(const std::string& fileName,
                                                         std::uint64_t maxBytes);

} // namespace pikora
