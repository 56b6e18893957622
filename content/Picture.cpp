#include "content/Picture.h"

#include "content/ContentFile.h"
#include "content/Errors.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace pikora {
namespace {

// A content file read in pieces of at least kBlock bytes, forwards or
// backwards (bottom-up pictures store their last row first), so that at most
// one piece of it is in memory at a time.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const ContentFile& file) : m_file(file) { }

    std::uint64_t size() const override { return m_file.size(); }

    std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t n) override
    {
        const std::uint64_t size = m_file.size();
        if (offset >= size)
            return {};
        n = std::size_t(std::min<std::uint64_t>(n, size - offset));
        if (offset < m_start || offset + n > m_start + m_buffer.size()) {
            const std::size_t block = std::max(n, kBlock);
            const std::uint64_t start = offset >= m_start ? offset : (offset + n > block ? offset + n - block : 0);
            m_buffer.resize(std::size_t(std::min<std::uint64_t>(block, size - start)));
            m_buffer.resize(m_file.read(start, m_buffer.data(), m_buffer.size()));
            m_start = start;
            if (offset >= m_start + m_buffer.size()) // the file shrank meanwhile
                return {};
        }
        const std::size_t at = std::size_t(offset - m_start);
        return {m_buffer.data() + at, std::min(n, m_buffer.size() - at)};
    }

private:
    static constexpr std::size_t kBlock = 256 * 1024;
    const ContentFile& m_file;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0;
};

} // namespace

Bitmap loadPicture(const std::string& fileName, BmpInfo* info)
{
    if (!hasExtension(fileName, ".bmp"))
        throw EInvalidGraphic(std::string(texts::InvalidBitmap));
    return translateOutOfMemory([&] {
        const ContentFile file(fileName);
        if (file.size() > kMaxPictureFileBytes)
            throw EInvalidGraphic(std::string(texts::InvalidBitmap));
        FileSource source(file);
        return decodeBmp(source, info);
    });
}

} // namespace pikora
