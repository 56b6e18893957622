#pragma once
// The open rule that every content file load shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pikora {

// The open rule every content file shares, pictures, text and clips alike:
// fileName is opened read-only and non-blocking, so a FIFO or device under a
// content name fails at once instead of hanging; only a regular file opens,
// and only under a non-blocking exclusive advisory lock (flock), so a file
// that another program holds locked fails like a missing one. Reads on the
// descriptor are ordinary blocking reads of a regular file.
//
// Returns the descriptor (close-on-exec; closing it drops the lock, and a
// descriptor passed on shares the lock) and the file's size, or fd -1 when
// the rule refuses the file, with missing set when there is no such file.
struct OpenedFile {
    int fd = -1;
    std::uint64_t size = 0;
    bool missing = false;
};
OpenedFile openByContentRule(const std::string& fileName);

// Whether the last component of fileName ends in extension, given in lower
// case with its dot (".bmp", ".wav"); the name's case does not matter.
bool hasExtension(std::string_view fileName, std::string_view extension);

// A content file opened by the one open rule (fileName relative to the
// working directory) and held, lock and all, until this is destroyed.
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
std::optional<std::vector<std::uint8_t>> readContentFile(const std::string& fileName, std::uint64_t maxBytes);

} // namespace pikora
