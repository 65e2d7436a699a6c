#pragma once

#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora {

// Decodes base64 text (line breaks and surrounding blanks allowed, padding required).
Result<std::string> decode_base64(std::string_view text);

// Checks a detached Ed25519 signature over the exact bytes. The key is the base64 of the raw 32-byte
// public key, the signature the base64 of the 64-byte signature. The error says what is wrong.
Status verify_release_signature(std::string_view bytes, std::string_view signature_base64,
                                std::string_view public_key_base64);

// What a release signature covers, one line each and every line ending in a line feed:
//   product: kinora-physics
//   tag: {the release tag exactly as published}
//   asset: {the asset's file name as published}
//   size: {the asset's size in bytes, decimal}
//   sha256: {the SHA-256 of its bytes, 64 lower-case hex digits}
// Fails when the tag or the name holds a line break, which would make the lines ambiguous.
Result<std::string> release_statement(std::string_view tag, std::string_view asset_name,
                                      std::string_view bytes);

}  // namespace kinora
