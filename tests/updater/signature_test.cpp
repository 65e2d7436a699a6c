#include "updater/signature.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/release_server.h"
#include "updater/update_settings.h"

namespace kinora {
namespace {

void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Signs the way the README tells a release manager to, with the openssl command-line tool.
TEST(ReleaseSignature, AcceptsWhatTheDocumentedCommandsProduce) {
    const std::string dir = test::fresh_dir("signature_cli");
    const std::string asset = dir + "/asset";
    test::write_file(asset, test::fake_elf(6000, 's'));
    shell("cd '" + dir +
          "' && openssl genpkey -algorithm ed25519 -out key.pem 2>/dev/null"
          " && openssl pkeyutl -sign -rawin -inkey key.pem -in asset -out asset.sig.bin"
          " && base64 asset.sig.bin > asset.sig"  // wrapped at 76 columns, with a final line feed
          " && openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64 -w0 > key.b64");
    const std::string bytes = test::read_file(asset);
    const std::string signature = test::read_file(dir + "/asset.sig");
    const std::string key = test::read_file(dir + "/key.b64");
    ASSERT_NE(signature.find('\n'), signature.size() - 1) << "the signature text spans two lines";

    const Status good = verify_release_signature(bytes, signature, key);
    EXPECT_TRUE(good) << good.error();
    std::string changed = bytes;
    changed[100] ^= 1;
    EXPECT_EQ(verify_release_signature(changed, signature, key).error(),
              "the signature does not match the downloaded file");
    EXPECT_EQ(verify_release_signature(bytes + "x", signature, key).error(),
              "the signature does not match the downloaded file");
    EXPECT_EQ(verify_release_signature(bytes, signature.substr(0, 40), key).error(),
              "the signature is not a base64 Ed25519 signature");
    EXPECT_EQ(verify_release_signature(bytes, signature, "c2hvcnQ=").error(),
              "the release key is not a base64 Ed25519 key");
}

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
    EXPECT_EQ(decode_base64(" aGVs\nbG8=\n").value(), "hello");
    EXPECT_FALSE(decode_base64(""));
    EXPECT_FALSE(decode_base64("aGV*bG8="));
}

}  // namespace
}  // namespace kinora
