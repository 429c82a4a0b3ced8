/*
 * Converts between bytes and padded base64 text through OpenSSL's block functions; decodeBase64
 * encodes its result again and compares, so no bytes have two accepted texts.
 */
#include "platform/security/Base64.h"

#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace platform::security_detail {

std::string encodeBase64(std::string_view bytes)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX / 2))
        return {};
    // Four characters for each started group of three bytes, and one more for the NUL that
    // EVP_EncodeBlock appends: 4 bytes need 4 * 2 + 1 = 9, of which 8 are kept.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                        reinterpret_cast<const unsigned char *>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX / 2))
        return std::nullopt;
    if (text.empty())
        return std::string();
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                        reinterpret_cast<const unsigned char *>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (text.back() == '=')
        ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        ++padding;
    // "TQ==" decodes to 3 bytes, less 2 of padding: the single byte "M". "TR==" gives the same
    // byte but encodes back to "TQ==", so the comparison below refuses it.
    out.resize(static_cast<std::size_t>(written) - padding);
    // EVP_DecodeBlock skips surrounding blanks and ignores stray bits; only
    // the canonical form is accepted here.
    if (encodeBase64(out) != text) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

} // namespace platform::security_detail
