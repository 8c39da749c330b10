#include "platform/big5.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace {

constexpr const char* kBig5 = "CP950";
constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
constexpr char32_t kReplacement = 0xFFFD;

// One iconv descriptor.  A descriptor is not safe to share between threads, so each thread
// keeps its own pair (encoder(), decoder()) for its whole life.
class Iconv
{
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("no conversion from ") + from + " to " + to + ": " +
                                     std::strerror(errno));
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts from `in` on; returns false with errno set where it stopped.
    bool convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft)
    {
        auto* inPtr = const_cast<char*>(in); // iconv's argument lacks const but never writes
        const std::size_t r = iconv(m_cd, &inPtr, &inLeft, &out, &outLeft);
        in = inPtr;
        return r != static_cast<std::size_t>(-1);
    }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_cd;
};

Iconv& encoder()
{
    thread_local Iconv cd(kBig5, kUtf32);
    return cd;
}

Iconv& decoder()
{
    thread_local Iconv cd("UTF-8", kBig5);
    return cd;
}

// Code points of a text with the offset of each in the input's own units.  Anything that is
// no character (a lone surrogate, a broken UTF-8 sequence) stays in as a value that code page
// 950 refuses, so the encoder reports it in its place.
struct CodePoints
{
    std::u32string chars;
    std::vector<std::size_t> offsets;
};

CodePoints codePoints(QStringView text)
{
    CodePoints cps;
    for (qsizetype i = 0; i < text.size(); ++i) {
        cps.offsets.push_back(static_cast<std::size_t>(i));
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cps.chars.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            cps.chars.push_back(c.unicode());
        }
    }
    return cps;
}

// The length of the UTF-8 sequence at s[pos] and its code point; 0 when it is not valid UTF-8.
std::size_t utf8Sequence(std::string_view s, std::size_t pos, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    return cp < minimum || cp > 0x10FFFF || surrogate ? 0 : len;
}

CodePoints codePoints(std::string_view utf8)
{
    CodePoints cps;
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8Sequence(utf8, pos, cp);
        cps.offsets.push_back(pos);
        cps.chars.push_back(len == 0 ? kReplacement : cp);
        pos += len == 0 ? 1 : len;
    }
    return cps;
}

Big5Result encode(const CodePoints& cps)
{
    Big5Result result;
    // The escape byte of literal searches never enters a stored text, so that no stored byte can turn an
    // escaped "%" or "_" of a search back into a wildcard.
    for (std::size_t i = 0; i < cps.chars.size(); ++i) {
        if (cps.chars[i] == static_cast<char32_t>(kUnstorableByte)) {
            result.ok = false;
            result.badCharacter = cps.chars[i];
            result.badIndex = i;
            result.badOffset = cps.offsets[i];
            return result;
        }
    }
    std::string out(cps.chars.size() * 2, '\0'); // no character takes more than two bytes
    const char* in = reinterpret_cast<const char*>(cps.chars.data());
    std::size_t inLeft = cps.chars.size() * sizeof(char32_t);
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    Iconv& cd = encoder();
    cd.reset();
    if (!cd.convert(in, inLeft, outPtr, outLeft)) {
        if (errno != EILSEQ)
            throw std::logic_error("Big5 encoding ran out of room");
        const auto index = static_cast<std::size_t>(in - reinterpret_cast<const char*>(cps.chars.data())) / 4;
        result.ok = false;
        result.badCharacter = cps.chars[index];
        result.badIndex = index;
        result.badOffset = cps.offsets[index];
        return result;
    }
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    result.bytes = std::move(out);
    return result;
}

} // namespace

Big5Result toBig5(QStringView text)
{
    // Most texts typed at the counter (barcodes, codes, numbers) are plain ASCII, which code page 950 keeps byte
    // for byte: no conversion needed.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || c.unicode() == static_cast<char16_t>(kUnstorableByte))
            return encode(codePoints(text));
        bytes.push_back(static_cast<char>(c.unicode()));
    }
    Big5Result result;
    result.bytes = std::move(bytes);
    return result;
}

Big5Result utf8ToBig5(std::string_view utf8)
{
    return encode(codePoints(utf8));
}

QString big5RefusalText(const Big5Result& result)
{
    const char32_t c = result.badCharacter;
    const bool showable = c >= 0x20 && c != kReplacement && !(c >= 0xD800 && c <= 0xDFFF);
    const QString shown = showable ? QString::fromUcs4(&c, 1) + QLatin1Char(' ') : QString();
    const QString code = QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("第 %1 個字 %2(U+%3) 無法以 Big5 碼儲存.").arg(result.badIndex + 1).arg(shown, code);
}

std::string big5ToUtf8(std::string_view big5)
{
    // A byte becomes at most three UTF-8 bytes, and so does a replaced byte.
    std::string out(big5.size() * 3, '\0');
    const char* in = big5.data();
    std::size_t inLeft = big5.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    Iconv& cd = decoder();
    cd.reset();
    while (inLeft > 0 && !cd.convert(in, inLeft, outPtr, outLeft)) {
        if (errno != EILSEQ && errno != EINVAL)
            throw std::logic_error("Big5 decoding ran out of room");
        // Skip the character that is none, so that what follows is read in step.
        const std::size_t skip = big5CharLength(big5, static_cast<std::size_t>(in - big5.data()));
        std::memcpy(outPtr, "\xEF\xBF\xBD", 3);
        outPtr += 3;
        outLeft -= 3;
        in += skip;
        inLeft -= skip;
        cd.reset();
    }
    out.resize(static_cast<std::size_t>(outPtr - out.data()));
    return out;
}

QString fromBig5(std::string_view big5)
{
    // ASCII reads as itself in code page 950.
    if (std::all_of(big5.begin(), big5.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(big5.data(), static_cast<qsizetype>(big5.size()));
    const std::string utf8 = big5ToUtf8(big5);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::size_t big5CharLength(std::string_view text, std::size_t pos)
{
    const bool pair = isBig5LeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() &&
                      isBig5TrailByte(static_cast<unsigned char>(text[pos + 1]));
    return pair ? 2 : 1;
}

std::size_t big5CharCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += big5CharLength(text, pos))
        ++count;
    return count;
}

bool isBig5Boundary(std::string_view text, std::size_t pos)
{
    std::size_t at = 0;
    while (at < pos && at < text.size())
        at += big5CharLength(text, at);
    return at == pos;
}

std::string_view cutBig5(std::string_view text, std::size_t maxBytes)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + big5CharLength(text, end);
        if (next > maxBytes)
            break;
        end = next;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> wrapBig5(std::string_view text, std::size_t width)
{
    std::vector<std::string_view> rows;
    std::string_view rest = text;
    while (rest.size() > width) {
        const std::size_t cut = cutBig5(rest, width).size();
        std::size_t lastBlank = std::string_view::npos;
        for (std::size_t pos = 0; pos < cut; pos += big5CharLength(rest, pos))
            if (rest[pos] == ' ')
                lastBlank = pos;
        std::size_t rowEnd = 0, restStart = 0;
        if (cut == width && rest[width] == ' ')
            rowEnd = width, restStart = width + 1;
        else if (lastBlank != std::string_view::npos)
            rowEnd = lastBlank, restStart = lastBlank + 1;
        else // no blank: a hard cut, but always at least one character
            rowEnd = restStart = cut > 0 ? cut : big5CharLength(rest, 0);
        rows.push_back(rest.substr(0, rowEnd));
        rest.remove_prefix(restStart);
    }
    rows.push_back(rest);
    return rows;
}
