// check_version_record: reads a version record (resource type 16) as it was compiled into a
// program file and compares it with the program's version data. Runs on the build machine.
//
//   check_version_record <version resource bytes>
// Exit 0 when they agree; otherwise each difference on stderr and exit 1.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "res/version_info.h"

namespace {

// One node of the record: length, value length, type (1 text, 0 binary), key, value, children,
// each part aligned to 32 bits from the start of the record.
struct Node {
    std::u16string key;
    // Raw bytes as stored, so a text value still has its terminating zero.
    std::vector<std::uint8_t> value;
    bool text = false;
    std::vector<Node> children;
};

class Reader {
public:
    explicit Reader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    // Reads the node at offset at, which must not run past end, and its children by recursion; one
    // bad child rejects the whole record. end must not exceed Size(), since Word does not check.
    // Offsets count from the record's start, so Align works on them directly. For the root, the
    // key VS_VERSION_INFO ends at 6 + 30 + 2 = 38, the value starts at 40, and with 52 value bytes
    // the first child is at 92.
    std::optional<Node> Parse(std::size_t at, std::size_t end) {
        if (at + 6 > end) {
            return std::nullopt;
        }
        const std::size_t length = Word(at);
        const std::size_t valueLength = Word(at + 2);
        Node node;
        node.text = Word(at + 4) == 1;
        const std::size_t nodeEnd = at + length;
        // A length below the six header bytes is refused, which also keeps the child loop moving
        // forward.
        if (length < 6 || nodeEnd > end) {
            return std::nullopt;
        }
        std::size_t pos = at + 6;
        for (; pos + 2 <= nodeEnd && Word(pos) != 0; pos += 2) {
            node.key.push_back(static_cast<char16_t>(Word(pos)));
        }
        pos = Align(pos + 2);
        // Text values count UTF-16 units, binary ones bytes.
        const std::size_t valueBytes = node.text ? valueLength * 2 : valueLength;
        // Must come before the copy below. A key that reaches the node's end without its zero also
        // fails here, as pos is then past nodeEnd.
        if (pos + valueBytes > nodeEnd) {
            return std::nullopt;
        }
        node.value.assign(m_bytes.begin() + pos, m_bytes.begin() + pos + valueBytes);
        pos = Align(pos + valueBytes);
        while (pos < nodeEnd) {
            std::optional<Node> child = Parse(pos, nodeEnd);
            if (!child) {
                return std::nullopt;
            }
            node.children.push_back(std::move(*child));
            // The child's own length field gives the next position; Parse has already held it
            // within nodeEnd.
            pos = Align(pos + Word(pos));
        }
        return node;
    }

    std::size_t Size() const { return m_bytes.size(); }

private:
    std::size_t Word(std::size_t at) const { return m_bytes[at] | (m_bytes[at + 1] << 8); }
    // Rounds up to a multiple of four: 38 becomes 40, and 40 stays.
    static std::size_t Align(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

    std::vector<std::uint8_t> m_bytes;
};

// index counts 32-bit little-endian words, not bytes, and the caller has to check the size first.
// The top byte is widened before its shift, as an int could run into the sign bit.
std::uint32_t Dword(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    const std::size_t at = index * 4;
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Copies unit by unit, which is right for characters that fit one UTF-16 unit, whatever the width
// of wchar_t.
std::u16string Wide(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

// A text value without the terminating zero the compiler adds.
std::u16string TextOf(const Node& node) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
        const auto unit = static_cast<char16_t>(node.value[i] | (node.value[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

// For messages only: characters outside ASCII become question marks, while comparisons use the
// full text.
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (const char16_t c : text) {
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return narrow;
}

// Prints each difference as it is found and remembers that there was one, so a run can go on and
// show several. ok() never turns true again.
class Comparison {
public:
    // Both values must deduce the same T, so callers with a plain literal or a narrower field name
    // std::uint32_t themselves. The branch is constexpr because a u16string cannot go to a narrow
    // stream and Narrow does not take numbers.
    template <typename T>
    void Expect(const std::string& what, const T& actual, const T& expected) {
        if (!(actual == expected)) {
            std::ostringstream message;
            message << what << ": ";
            if constexpr (std::is_same_v<T, std::u16string>) {
                message << '"' << Narrow(actual) << "\", expected \"" << Narrow(expected) << '"';
            } else {
                message << std::hex << "0x" << actual << ", expected 0x" << expected;
            }
            Fail(message.str());
        }
    }
    void Fail(const std::string& message) {
        std::cerr << "check_version_record: " << message << "\n";
        m_ok = false;
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok = true;
};

std::uint32_t High(const VersionNumber& v) {
    return (std::uint32_t{v.major} << 16) | v.minor;
}
std::uint32_t Low(const VersionNumber& v) {
    return (std::uint32_t{v.build} << 16) | v.revision;
}

void CompareFixed(const Node& root, const VersionInfo& info, Comparison& check) {
    // Thirteen words of four bytes; with the size settled, indices 0 to 12 stay in range.
    if (root.value.size() != 52) {
        check.Fail("the fixed part is not 52 bytes");
        return;
    }
    const auto& v = root.value;
    check.Expect<std::uint32_t>("signature", Dword(v, 0), 0xFEEF04BD);
    check.Expect("file version, high", Dword(v, 2), High(info.fileVersion));
    check.Expect("file version, low", Dword(v, 3), Low(info.fileVersion));
    check.Expect("product version, high", Dword(v, 4), High(info.productVersion));
    check.Expect("product version, low", Dword(v, 5), Low(info.productVersion));
    check.Expect("flags mask", Dword(v, 6), info.fileFlagsMask);
    check.Expect("flags", Dword(v, 7), info.fileFlags);
    check.Expect("operating system", Dword(v, 8), info.fileOs);
    check.Expect("file type", Dword(v, 9), info.fileType);
    check.Expect("file subtype", Dword(v, 10), info.fileSubtype);
    check.Expect<std::uint32_t>("file date, high", Dword(v, 11), 0);
    check.Expect<std::uint32_t>("file date, low", Dword(v, 12), 0);
}

void CompareStrings(const Node& block, const VersionInfo& info, Comparison& check) {
    // Tables and strings are matched by position, so a changed order counts as a difference. The
    // counts must agree first, since both lists are indexed together.
    if (block.children.size() != info.stringTables.size()) {
        check.Fail("the number of string tables differs");
        return;
    }
    for (std::size_t t = 0; t < info.stringTables.size(); ++t) {
        const Node& table = block.children[t];
        const VersionStringTable& expected = info.stringTables[t];
        check.Expect("string table", table.key, Wide(expected.key));
        if (table.children.size() != expected.values.size()) {
            check.Fail("the number of strings of " + Narrow(table.key) + " differs");
            continue;
        }
        for (std::size_t s = 0; s < expected.values.size(); ++s) {
            const Node& entry = table.children[s];
            const std::u16string name = Wide(expected.values[s].first);
            check.Expect("string name", entry.key, name);
            check.Expect(Narrow(name), TextOf(entry), Wide(expected.values[s].second));
        }
    }
}

void CompareTranslations(const Node& block, const VersionInfo& info, Comparison& check) {
    if (block.children.size() != 1 || block.children[0].key != u"Translation") {
        check.Fail("the translation list is missing");
        return;
    }
    const std::vector<std::uint8_t>& pairs = block.children[0].value;
    if (pairs.size() != info.translations.size() * 4) {
        check.Fail("the number of translations differs");
        return;
    }
    for (std::size_t i = 0; i < info.translations.size(); ++i) {
        // Language is the low half and code page the high one: bytes 09 04 B0 04 read as
        // 0x04B00409, language 0x0409 and code page 0x04B0.
        const std::uint32_t pair = Dword(pairs, i);
        check.Expect<std::uint32_t>("translation language", pair & 0xFFFF,
                                    info.translations[i].language);
        check.Expect<std::uint32_t>("translation code page", pair >> 16,
                                    info.translations[i].codePage);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: check_version_record <version resource bytes>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Reader reader(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    // A file that cannot be opened leaves no bytes, so Parse fails its header check and the run
    // ends with exit 1.
    const std::optional<Node> root = reader.Parse(0, reader.Size());
    Comparison check;
    if (!root || root->key != u"VS_VERSION_INFO") {
        check.Fail("no version record in " + std::string(argv[1]));
        return 1;
    }
    const VersionInfo& info = ProgramVersionInfo();
    CompareFixed(*root, info, check);
    bool strings = false;
    bool translations = false;
    for (const Node& block : root->children) {
        // The blocks may come in either order, but each once: a second one with the same key falls
        // through to the unexpected block.
        if (block.key == u"StringFileInfo" && !strings) {
            strings = true;
            CompareStrings(block, info, check);
        } else if (block.key == u"VarFileInfo" && !translations) {
            translations = true;
            CompareTranslations(block, info, check);
        } else {
            check.Fail("unexpected block " + Narrow(block.key));
        }
    }
    if (!strings || !translations) {
        check.Fail("a block is missing");
    }
    return check.ok() ? 0 : 1;
}
