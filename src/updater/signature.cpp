/*
 * Checks release signatures with OpenSSL and builds the text that such a signature covers. Key and
 * signature arrive as base64, are decoded and must have their exact raw lengths before the Ed25519
 * check runs. Failures come back as error texts, and the OpenSSL objects are freed by their smart
 * pointers on every path.
 */
#include "updater/signature.h"

#include <openssl/evp.h>

#include <memory>

#include "lazy_link/libraries.h"
#include "updater/update_settings.h"

namespace kinora {

Result<std::string> decode_base64(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r' || text.front() == ' '))
        text.remove_prefix(1);
    // Text made only of blanks ends up here too, so a successful decode never starts from nothing.
    if (text.empty()) return make_error("empty base64 text");
    if (Status loaded = load_lazy_library(lazy::crypto, "the updater"); !loaded)
        return make_error(loaded.error());
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                        EVP_ENCODE_CTX_free);
    if (!ctx) return make_error("out of memory");
    // Four characters give three bytes, and the extra three leave room for a last group. An
    // 88-character signature gets 88 / 4 * 3 + 3 = 69 bytes of room and decodes to 64.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    EVP_DecodeInit(ctx.get());
    int n = 0, tail = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    // EVP_DecodeUpdate returns 0 or 1 on success, 0 meaning that the end of the data was seen, so
    // only a negative value is an error. EVP_DecodeFinal then fails on an incomplete group, which
    // is why padding is required.
    if (EVP_DecodeUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), dst + n, &tail) != 1)
        return make_error("not base64 text");
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

Status verify_release_signature(std::string_view bytes, std::string_view signature_base64,
                                std::string_view public_key_base64) {
    // Decoding the key also loads the crypto library before the EVP calls below.
    Result<std::string> key = decode_base64(public_key_base64);
    if (!key || key->size() != 32) return make_error("the release key is not a base64 Ed25519 key");
    Result<std::string> signature = decode_base64(signature_base64);
    if (!signature || signature->size() != 64)
        return make_error("the signature is not a base64 Ed25519 signature");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()), key->size()),
        EVP_PKEY_free);
    if (!pkey) return make_error("the release key is not a base64 Ed25519 key");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL refuses a separate
    // digest for it and takes the whole message in one call.
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return make_error("cannot start the signature check");
    const int verdict = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                         signature->size(),
                                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Only 1 means a match. Zero is a mismatch and negative values are failures, so a test for
    // non-zero would accept errors.
    if (verdict != 1) return make_error("the signature does not match the downloaded file");
    return ok_status();
}

Result<std::string> release_statement(std::string_view tag, std::string_view asset_name,
                                      std::string_view bytes) {
    // A tag such as "v1\nasset: x" would otherwise add a second asset line to the statement.
    if (tag.find_first_of("\r\n") != std::string_view::npos ||
        asset_name.find_first_of("\r\n") != std::string_view::npos)
        return make_error("the release tag or the asset name holds a line break");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_len, EVP_sha256(), nullptr) != 1)
        return make_error("cannot compute the SHA-256 of the downloaded file");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // High half first: byte 3F becomes "3f", and the 32 digest bytes become 64 digits.
    for (unsigned int i = 0; i < digest_len; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    // Field order, spaces and the final line feed are all part of the signed bytes; changing any
    // of them makes existing signatures fail.
    return std::string("product: ") + kReleaseProgramName + "\ntag: " + std::string(tag) +
           "\nasset: " + std::string(asset_name) + "\nsize: " + std::to_string(bytes.size()) +
           "\nsha256: " + hex + "\n";
}

}  // namespace kinora
