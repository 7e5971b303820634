// Hashing a content on a worker thread while it arrives: the hash must be the
// SHA-1 of exactly the bytes handed over, however they were cut, and a hash
// is only offered for the content that is being served.
#include "services/arriving_content.h"
#include "services/background_hash.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "certstore/openssl_types.h"
#include "ipc/receive_size.h"

namespace {

using Digest = std::array<std::uint8_t, 20>;

std::vector<std::uint8_t> Content(std::size_t size, unsigned seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977 + seed);
    return bytes;
}

Digest Sha1(const std::uint8_t* data, std::size_t size) {
    Digest digest{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data, size, digest.data(), &length, EVP_sha1(), nullptr), 1);
    return digest;
}

Digest Sha1(const std::vector<std::uint8_t>& bytes) { return Sha1(bytes.data(), bytes.size()); }

// Finishes a copy of the hash state, leaving the hash itself as it is.
Digest Finished(const certstore::ContentHash& hash) {
    Digest digest{};
    const certstore::EvpMdCtxPtr copy(EVP_MD_CTX_new());
    unsigned int length = 0;
    EXPECT_EQ(EVP_MD_CTX_copy_ex(copy.get(), hash.State()), 1);
    EXPECT_EQ(EVP_DigestFinal_ex(copy.get(), digest.data(), &length), 1);
    return digest;
}

void AddInPieces(BackgroundHash& hash, const std::vector<std::uint8_t>& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        hash.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
}

TEST(BackgroundHash, HashesExactlyTheBytesAddedHoweverTheyAreCut) {
    BackgroundHash hash;
    // Empty, tiny and large contents, in pieces of every kind.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262'143}, std::size_t{262'144},
                             std::size_t{262'145}, std::size_t{5'000'001}}) {
        const std::vector<std::uint8_t> content = Content(size, static_cast<unsigned>(size));
        for (std::size_t piece : {std::size_t{ipc::kReceiveBytes}, std::size_t{1000}, std::size_t{3'000'000}}) {
            SCOPED_TRACE("size " + std::to_string(size) + " in pieces of " + std::to_string(piece));
            ASSERT_TRUE(hash.Begin());
            AddInPieces(hash, content, piece);
            const certstore::ContentHash& result = hash.Finish();
            ASSERT_TRUE(result.Valid());
            EXPECT_EQ(result.Size(), size);
            EXPECT_EQ(Finished(result), Sha1(content));
        }
    }
}

TEST(BackgroundHash, AbandonedOrRestartedContentLeavesNoTrace) {
    BackgroundHash hash;
    const std::vector<std::uint8_t> first = Content(3'000'000, 7);
    const std::vector<std::uint8_t> second = Content(700'000, 9);

    ASSERT_TRUE(hash.Begin());
    AddInPieces(hash, first, ipc::kReceiveBytes);
    hash.Abandon();
    AddInPieces(hash, second, ipc::kReceiveBytes);
    EXPECT_EQ(Finished(hash.Finish()), Sha1(second)) << "after Abandon";

    ASSERT_TRUE(hash.Begin());
    AddInPieces(hash, first, ipc::kReceiveBytes);
    ASSERT_TRUE(hash.Begin());  // without Finish or Abandon
    AddInPieces(hash, second, ipc::kReceiveBytes);
    EXPECT_EQ(Finished(hash.Finish()), Sha1(second)) << "after a second Begin";
}

TEST(BackgroundHash, DestroyedWithWorkInFlight) {
    const std::vector<std::uint8_t> content = Content(4'000'000);
    BackgroundHash hash;
    ASSERT_TRUE(hash.Begin());
    AddInPieces(hash, content, ipc::kReceiveBytes);
    // The destructor waits for the worker; the sanitizers report anything left.
}

// Feeds ArrivingContent the way the receive loop does for one request.
void Arrive(ArrivingContent& arriving, const std::vector<std::uint8_t>& content, std::size_t delivered) {
    arriving.BlobBegin(2, static_cast<std::uint32_t>(content.size()));
    for (std::size_t at = 0; at < delivered; at += ipc::kReceiveBytes) {
        arriving.BlobBytes(content.data() + at, std::min<std::size_t>(ipc::kReceiveBytes, delivered - at));
    }
}

TEST(ArrivingContent, OffersAHashOnlyForALargeContentThatArrivedWhole) {
    ArrivingContent arriving;
    const std::uint32_t large = ArrivingContent::kMinHashedWhileArriving + 5;
    const std::vector<std::uint8_t> content = Content(large);

    Arrive(arriving, content, content.size());
    const certstore::ContentHash* hash = arriving.HashOf(large);
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(Finished(*hash), Sha1(content));
    EXPECT_EQ(arriving.HashOf(large - 1), nullptr) << "another size is another content";
    arriving.BlobDone();
    EXPECT_EQ(arriving.HashOf(large), nullptr) << "the request was done with";

    Arrive(arriving, content, content.size() - 1);
    EXPECT_EQ(arriving.HashOf(large), nullptr) << "a byte is missing";
    arriving.BlobDone();

    const std::vector<std::uint8_t> small = Content(ArrivingContent::kMinHashedWhileArriving - 1);
    Arrive(arriving, small, small.size());
    EXPECT_EQ(arriving.HashOf(static_cast<std::uint32_t>(small.size())), nullptr) << "hashed when signed instead";
    arriving.BlobDone();

    // A new request after all that still gets its own hash.
    const std::vector<std::uint8_t> other = Content(large, 3);
    Arrive(arriving, other, other.size());
    hash = arriving.HashOf(large);
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(Finished(*hash), Sha1(other));
}

}  // namespace
