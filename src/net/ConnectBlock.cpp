/*
 * Writes and reads the key=value block of a connect request. Sending runs from the list of fields
 * through the encoder into the packet's tail; receiving finds the NUL after the session name and
 * decodes what follows, entry by entry. Both directions share the key check, the escape test and
 * the limits, so what the encoder accepts decodes to the same fields. Nothing is kept between
 * calls.
 */
#include "net/ConnectBlock.h"

#include <cstring>

#include "net/Packet.h"

namespace {

bool ValidKey(const std::string& key) {
    if (key.empty() || key.size() > kConnectKeyMax) {
        return false;
    }
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Decides both what the encoder must escape and what the decoder refuses unescaped, so the two
// must change together. Bytes from 0x80 up pass as they are.
bool Escaped(unsigned char c) {
    return c < 0x21 || c == '%' || c == 0x7F;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Splits at the first '=', so "k=a=b" has the value "a=b". On false, key and value may hold
// partial results; the caller discards them.
bool DecodeEntry(const char* data, size_t size, std::string& key, std::string& value) {
    const void* equals = std::memchr(data, '=', size);
    if (equals == nullptr) {
        return false;
    }
    const size_t keyLength = static_cast<size_t>(static_cast<const char*>(equals) - data);
    key.assign(data, keyLength);
    if (!ValidKey(key)) {
        return false;
    }
    value.clear();
    for (size_t i = keyLength + 1; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '%') {
            // Both digits must lie inside the entry: "%4" at its end is refused.
            if (i + 2 >= size) {
                return false;
            }
            const int high = HexValue(data[i + 1]);
            const int low = HexValue(data[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            value += static_cast<char>((high << 4) | low);
            i += 2;
        } else if (Escaped(c)) {
            return false;
        } else {
            value += static_cast<char>(c);
        }
        // Measured after decoding: 1024 escaped bytes take 3072 in the block and still pass.
        if (value.size() > kConnectValueMax) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool EncodeConnectBlock(const ConnectFields& fields, std::string& block) {
    if (fields.size() > kConnectFieldsMax) {
        return false;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    // Built aside, so that a bad field halfway leaves the caller's block untouched.
    std::string out;
    for (const auto& [key, value] : fields) {
        if (!ValidKey(key) || value.size() > kConnectValueMax) {
            return false;
        }
        out += key;
        out += '=';
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (Escaped(byte)) {
                out += '%';
                // The high half goes first: a blank, 0x20, becomes "%20".
                out += kDigits[byte >> 4];
                out += kDigits[byte & 0x0F];
            } else {
                out += c;
            }
        }
        out += '\0';
    }
    block = std::move(out);
    return true;
}

bool DecodeConnectBlock(const char* data, size_t size, ConnectFields& fields) {
    fields.clear();
    size_t at = 0;
    // An empty block, or one that starts with a NUL, gives true and no fields; bytes after an
    // empty entry are not looked at.
    while (at < size && data[at] != '\0') {
        const void* nul = std::memchr(data + at, '\0', size - at);
        if (nul == nullptr || fields.size() == kConnectFieldsMax) {
            fields.clear();
            return false;
        }
        const size_t end = static_cast<size_t>(static_cast<const char*>(nul) - data);
        std::string key;
        std::string value;
        if (!DecodeEntry(data + at, end - at, key, value)) {
            fields.clear();
            return false;
        }
        fields.emplace_back(std::move(key), std::move(value));
        at = end + 1;
    }
    return true;
}

bool ReadConnectBlock(const PacketHeader* packet, ConnectFields& fields) {
    fields.clear();
    const size_t length = GetLength(packet);
    const size_t offset = GetTextOffset(packet);
    // An offset inside the header or past the packet's end means no text, hence no block; it also
    // keeps the subtraction below from wrapping.
    if (offset < kPacketHeaderSize || offset >= length) {
        return true;
    }
    const char* start = reinterpret_cast<const char*>(PacketBytes(packet)) + offset;
    const void* nul = std::memchr(start, '\0', length - offset);
    if (nul == nullptr) {
        return true;
    }
    const char* block = static_cast<const char*>(nul) + 1;
    // When the name's NUL is the packet's last byte, block equals end and the size is 0.
    const char* end = start + (length - offset);
    return DecodeConnectBlock(block, static_cast<size_t>(end - block), fields);
}

// Decoding keeps duplicate keys, and the first one wins here. A missing key and an empty value
// look alike to the caller.
std::string FindConnectField(const ConnectFields& fields, const std::string& key) {
    for (const auto& [name, value] : fields) {
        if (name == key) {
            return value;
        }
    }
    return std::string();
}

CPacketRef BuildConnectRequest(const PartyID& source, const PartyID& dest, const std::string& name,
                               const ConnectFields& fields) {
    std::string block;
    if (!EncodeConnectBlock(fields, block)) {
        return {};
    }
    return BuildTextPacketWithTail(PKT_CONNECT_REQUEST, ROUTE_DIRECT, source, dest, name, block);
}
