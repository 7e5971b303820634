#pragma once
// BackgroundHash hashes a content on a worker thread while its owner is still
// receiving it. The owner hands over each piece of the content where it lies
// as it arrives; the worker hashes the pieces in order, in place, and Finish
// waits only for what is left. Receiving and hashing then take the time of
// the slower of the two instead of the sum, and the content is not copied.
//
// Begin, Add, Settle, Finish and Abandon belong to one thread (the owner);
// the worker is started on the first Begin and stopped by the destructor.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "certstore/content_hash.h"

class BackgroundHash {
public:
    BackgroundHash() = default;
    BackgroundHash(const BackgroundHash&) = delete;
    BackgroundHash& operator=(const BackgroundHash&) = delete;
    ~BackgroundHash();

    // Starts a new content, hashed with `algorithm`, dropping whatever was
    // added before. False when the worker cannot be started; the content
    // must then be hashed by the caller.
    bool Begin(certstore::DigestAlgorithm algorithm = certstore::DigestAlgorithm::kSha1);
    // Adds the next piece of the content. Its bytes must stay where they
    // are, unchanged, until Settle, Finish or Abandon returns.
    void Add(const std::uint8_t* data, std::size_t size);
    // Waits until every piece added so far is hashed: the owner may then
    // move or reuse their bytes.
    void Settle();
    // Waits until every byte added since Begin is hashed and returns the
    // hash, valid until the next Begin.
    const certstore::ContentHash& Finish();
    // Drops the content under way; the worker no longer reads any piece once
    // it returns.
    void Abandon();

private:
    struct Piece {
        const std::uint8_t* data;
        std::size_t size;
    };

    void Work();

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Pieces added and not yet hashed, and whether the worker is hashing the
    // first of them. Guarded by mutex_.
    std::deque<Piece> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    // Touched by the worker only while it is busy, by the owner only while
    // it is not.
    certstore::ContentHash hash_;
};
