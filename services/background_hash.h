#pragma once
// BackgroundHash hashes a content on a worker thread while its owner is still
// receiving it. The owner hands the bytes over as they arrive; they are copied
// into a small ring of blocks, the worker hashes each full block, and Finish
// waits only for what is left. Receiving and hashing then take the time of
// the slower of the two instead of the sum.
//
// Begin, Add, Finish and Abandon belong to one thread (the owner); the worker
// is started on the first Begin and stopped by the destructor.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "certstore/content_hash.h"

class BackgroundHash {
public:
    BackgroundHash() = default;
    BackgroundHash(const BackgroundHash&) = delete;
    BackgroundHash& operator=(const BackgroundHash&) = delete;
    ~BackgroundHash();

    // Starts a new content, dropping whatever was added before. False when
    // the worker cannot be started; the content must then be hashed by the
    // caller.
    bool Begin();
    // Adds the next bytes of the content. Waits while every block is full
    // and not yet hashed, so the owner never runs more than the ring ahead.
    void Add(const std::uint8_t* data, std::size_t size);
    // Waits until every byte added since Begin is hashed and returns the
    // hash, valid until the next Begin.
    const certstore::ContentHash& Finish();
    // Drops the content under way, waiting for the worker to put it down.
    void Abandon();

private:
    static constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;
    static constexpr std::size_t kBlocks = 8;

    struct Block {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t used = 0;
    };

    void Work();
    // Hands the block being filled to the worker.
    void Publish();
    // Waits until the worker has hashed every published block.
    void WaitIdle();

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Block, kBlocks> blocks_;
    // Blocks published and blocks hashed since the worker started; block
    // number n lives in blocks_[n % kBlocks]. Guarded by mutex_.
    std::uint64_t published_ = 0;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    // Touched by the worker only while a published block waits to be hashed,
    // by the owner only while none does.
    certstore::ContentHash hash_;
};
