/*
 * Checks release signatures from the signing script through to the verifier. A signature covers a
 * short text statement naming product, tag, asset, size and SHA-256, so release_statement must
 * build the same bytes as the script before verify_release_signature can accept them. The other
 * cases look at the key and defaults built into the program and at the base64 decoder that reads
 * keys.
 */
#include "updater/signature.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/release_server.h"
#include "updater/update_settings.h"

namespace kinora {
namespace {

// Returns void because ASSERT_EQ leaves the function with a plain return. A failure is recorded,
// but only this function ends, not the test that called it.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Signs the way the README tells a release manager to: the project's script, with a key made here by the
// openssl command-line tool.
TEST(ReleaseSignature, AcceptsWhatTheSigningScriptProduces) {
    const std::string dir = test::fresh_dir("signature_script");
    const std::string name = "kinora-physics-linux-x86_64.tar.gz";
    const std::string asset = dir + "/" + name;
    test::write_file(asset, test::fake_elf(6000, 's'));
    const std::string script = std::string(KINORA_SOURCE_DIR) + "/scripts/sign-release";
    // The last 32 bytes of the DER form are the raw Ed25519 public key, which is what the verifier
    // takes in base64. The digest comes from sha256sum, so the statement is compared with a value
    // the tested code did not compute.
    shell("cd '" + dir +
          "' && openssl genpkey -algorithm ed25519 -out key.pem 2>/dev/null"
          " && openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64 -w0 > key.b64"
          " && sha256sum < '" +
          name +
          "' | cut -c1-64 > digest.txt"
          " && '" +
          script + "' key.pem '" + asset + "' v0.15.0 > /dev/null");
    const std::string bytes = test::read_file(asset);
    const std::string signature = test::read_file(asset + ".sig");
    const std::string key = test::read_file(dir + "/key.b64");
    std::string digest = test::read_file(dir + "/digest.txt");
    // Drops the line end that cut writes; the key has none, as base64 -w0 adds no line breaks.
    digest.pop_back();

    const Result<std::string> statement = release_statement("v0.15.0", name, bytes);
    ASSERT_TRUE(statement) << statement.error();
    EXPECT_EQ(statement.value(), "product: kinora-physics\ntag: v0.15.0\nasset: " + name +
                                     "\nsize: 6000\nsha256: " + digest + "\n");
    const Status good = verify_release_signature(statement.value(), signature, key);
    EXPECT_TRUE(good) << good.error();
    std::string changed = bytes;
    // Flipping one bit keeps the size at 6000, so only the digest line of the statement differs.
    changed[100] ^= 1;
    // Each variant departs from the signed statement in a different way: content, content and
    // length, tag, and asset name. A valid signature therefore cannot be moved to another release
    // or another file.
    for (const Result<std::string>& other :
         {release_statement("v0.15.0", name, changed), release_statement("v0.15.0", name, bytes + "x"),
          release_statement("v0.13.0", name, bytes),
          release_statement("v0.15.0", "kinora-physics.exe", bytes)})
        EXPECT_EQ(verify_release_signature(other.value(), signature, key).error(),
                  "the signature does not match the downloaded file");
    EXPECT_EQ(verify_release_signature(bytes, signature, key).error(),
              "the signature does not match the downloaded file")
        << "the bare bytes are not what is signed";
    // Forty base64 characters hold at most 30 bytes, short of the 64 of an Ed25519 signature, so
    // the format is refused before any comparison.
    EXPECT_EQ(verify_release_signature(statement.value(), signature.substr(0, 40), key).error(),
              "the signature is not a base64 Ed25519 signature");
    EXPECT_EQ(verify_release_signature(statement.value(), signature, "c2hvcnQ=").error(),
              "the release key is not a base64 Ed25519 key");
    // The statement has one field to a line, so a line break inside a tag or name could pass for
    // another field; such values give an error instead of a statement.
    EXPECT_FALSE(release_statement("v0.15.0\r", name, bytes));
    EXPECT_FALSE(release_statement("v0.15.0", name + "\n", bytes));
    // A wrong call signs nothing.
    EXPECT_NE(
        std::system(("cd '" + dir + "' && '" + script + "' key.pem '" + asset + "' 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system(("cd '" + dir + "' && '" + script + "' key.pem missing v1 2>/dev/null").c_str()),
              0);
}

// The test signature has the right form: 86 characters and two padding signs decode to 64 bytes.
// It therefore gets past the length check and fails in the verification itself.
TEST(ReleaseSignature, TheProgramCarriesAnEd25519PublicKey) {
    const UpdateSettings settings = default_update_settings();
    const Result<std::string> key = decode_base64(settings.public_key);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->size(), 32u);
    // A well-formed key that simply did not sign these bytes.
    EXPECT_EQ(verify_release_signature("bytes", std::string(86, 'A') + "==", settings.public_key).error(),
              "the signature does not match the downloaded file");
    EXPECT_EQ(settings.api_base_url.rfind("https://", 0), 0u);
    EXPECT_EQ(settings.web_base_url.rfind("https://", 0), 0u);
    EXPECT_EQ(settings.repository, "corvane/kinora-physics");
    EXPECT_TRUE(settings.ca_bundle.empty());
    EXPECT_TRUE(settings.install_target.empty());
    EXPECT_EQ(settings.connect_timeout_ms, 10000);
    EXPECT_EQ(settings.check_read_timeout_s, 15);
    EXPECT_EQ(settings.download_read_timeout_s, 120);
}

TEST(ReleaseSignature, Base64Decoding) {
    EXPECT_EQ(decode_base64("aGVsbG8=").value(), "hello");
    // Blanks and line ends are skipped wherever they stand, but a foreign character such as "*" or
    // an empty input is an error.
    EXPECT_EQ(decode_base64(" aGVs\nbG8=\n").value(), "hello");
    EXPECT_FALSE(decode_base64(""));
    EXPECT_FALSE(decode_base64("aGV*bG8="));
}

}  // namespace
}  // namespace kinora
