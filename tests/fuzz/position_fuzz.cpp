// The widget position file reader, against a second reading of the same
// grammar written as plainly as possible: decode UTF-8, trim Unicode white
// space, split at every comma, and match each piece against
// [+-]?[0-9]+ within the signed 32-bit range. The two must agree on every
// input, both on whether a position is there and on its value; an accepted
// position written back in the file form reads again as itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/placement.h"
#include "fuzz_support.h"

using namespace kelvora;

namespace {

// Each code point's byte length and the allowed range of its second byte,
// straight from the table of well-formed UTF-8 byte sequences.
std::optional<std::vector<uint32_t>> decode(std::string_view bytes) {
    std::vector<uint32_t> out;
    std::size_t i = 0;
    auto byte = [&](std::size_t k) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
    };
    while (i < bytes.size()) {
        const unsigned b0 = byte(i);
        unsigned length, low = 0x80, high = 0xBF;
        // clang-format off
        if (b0 <= 0x7F) length = 1;
        else if (b0 >= 0xC2 && b0 <= 0xDF) length = 2;
        else if (b0 == 0xE0) { length = 3; low = 0xA0; }
        else if (b0 >= 0xE1 && b0 <= 0xEC) length = 3;
        else if (b0 == 0xED) { length = 3; high = 0x9F; }
        else if (b0 >= 0xEE && b0 <= 0xEF) length = 3;
        else if (b0 == 0xF0) { length = 4; low = 0x90; }
        else if (b0 >= 0xF1 && b0 <= 0xF3) length = 4;
        else if (b0 == 0xF4) { length = 4; high = 0x8F; }
        else return std::nullopt;
        // clang-format on
        if (i + length > bytes.size()) return std::nullopt;
        if (length > 1 && (byte(i + 1) < low || byte(i + 1) > high)) return std::nullopt;
        for (unsigned k = 2; k < length; ++k)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return std::nullopt;
        uint32_t code = length == 1   ? b0
                        : length == 2 ? (b0 & 0x1F)
                        : length == 3 ? (b0 & 0x0F)
                                      : (b0 & 0x07);
        for (unsigned k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
        out.push_back(code);
        i += length;
    }
    return out;
}

// The Unicode White_Space property (PropList.txt), listed one by one.
bool white(uint32_t c) {
    static const uint32_t list[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                    0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                    0x2029, 0x202F, 0x205F, 0x3000};
    for (uint32_t w : list)
        if (c == w) return true;
    return false;
}

std::optional<int32_t> number(const std::vector<uint32_t>& piece) {
    std::string digits;
    bool negative = false;
    for (std::size_t k = 0; k < piece.size(); ++k) {
        const uint32_t c = piece[k];
        if (k == 0 && (c == '+' || c == '-')) {
            negative = c == '-';
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits += static_cast<char>(c);
    }
    if (digits.empty()) return std::nullopt;
    // Compare as decimal text: no arithmetic that could itself overflow.
    const auto first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    const std::string limit = negative ? "2147483648" : "2147483647";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
        return std::nullopt;
    const long long magnitude = std::stoll(digits);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::optional<Point> reference(std::string_view bytes) {
    auto decoded = decode(bytes);
    if (!decoded) return std::nullopt;
    std::vector<uint32_t>& text = *decoded;
    std::size_t begin = 0, end = text.size();
    while (begin < end && white(text[begin])) ++begin;
    while (end > begin && white(text[end - 1])) --end;
    std::vector<std::vector<uint32_t>> pieces(1);
    for (std::size_t k = begin; k < end; ++k) {
        if (text[k] == ',')
            pieces.emplace_back();
        else
            pieces.back().push_back(text[k]);
    }
    if (pieces.size() != 2) return std::nullopt;
    auto x = number(pieces[0]);
    auto y = number(pieces[1]);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

std::string show(const std::optional<Point>& p) {
    return p ? std::to_string(p->x) + "," + std::to_string(p->y) : std::string("none");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = parse_position(text);
    const auto expected = reference(text);
    FUZZ_REQUIRE(read == expected, "reader " + show(read) + ", reference " + show(expected));
    if (read) {
        const std::string written = std::to_string(read->x) + "," + std::to_string(read->y);
        FUZZ_REQUIRE(parse_position(written) == read, written);
    }
    return 0;
}
